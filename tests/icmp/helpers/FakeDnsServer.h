#pragma once

// A name server on 127.0.0.53:53 inside the test's network namespace that
// answers only when the test tells it to, so that a name lookup can be held
// pending for as long as a test needs. Pair it with ScopedResolverFiles and
// kResolvConf.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>

namespace vantor::test {

class FakeDnsServer {
public:
    static constexpr const char* kResolvConf =
        "nameserver 127.0.0.53\noptions timeout:10 attempts:1\n";

    struct Query {
        std::string name;  // dotted, as asked
        std::vector<std::uint8_t> packet;
        sockaddr_in from{};
    };

    FakeDnsServer();  // throws std::runtime_error when the port cannot be bound
    ~FakeDnsServer();
    FakeDnsServer(const FakeDnsServer&) = delete;
    FakeDnsServer& operator=(const FakeDnsServer&) = delete;

    // The next query, waiting up to timeout.
    std::optional<Query> NextQuery(std::chrono::milliseconds timeout);
    // Answers query with one IPv4 address (dotted).
    void AnswerAddress(const Query& query, const std::string& address);
    // Answers query with "no such name".
    void AnswerNoSuchName(const Query& query);

private:
    void Send(const Query& query, const std::vector<std::uint8_t>& packet);

    int socket_ = -1;
};

}  // namespace vantor::test
