#include "DelayingDns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantor::test {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypePtr = 12;

struct Question {
    std::vector<std::string> labels;
    std::size_t end = 0;  // offset after type and class
    std::uint16_t type = 0;
};

std::optional<Question> ReadQuestion(const Bytes& query) {
    if (query.size() < kHeaderSize) {
        return std::nullopt;
    }
    Question question;
    std::size_t at = kHeaderSize;
    while (at < query.size() && query[at] != 0) {
        const std::size_t length = query[at];
        if (length > 63 || at + 1 + length > query.size()) {
            return std::nullopt;
        }
        question.labels.emplace_back(query.begin() + static_cast<long>(at) + 1,
                                     query.begin() + static_cast<long>(at + 1 + length));
        at += 1 + length;
    }
    if (at + 5 > query.size()) {
        return std::nullopt;
    }
    question.type = static_cast<std::uint16_t>(query[at + 1] << 8 | query[at + 2]);
    question.end = at + 5;
    return question;
}

// "4.0.0.127.in-addr.arpa" -> "127.0.0.4"
std::optional<std::string> ReverseAddress(const Question& question) {
    const auto& l = question.labels;
    if (question.type != kTypePtr || l.size() != 6 || l[4] != "in-addr" || l[5] != "arpa") {
        return std::nullopt;
    }
    return l[3] + "." + l[2] + "." + l[1] + "." + l[0];
}

void PutName(Bytes& out, const std::string& name) {
    std::size_t start = 0;
    while (start < name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        out.push_back(static_cast<std::uint8_t>(dot - start));
        out.insert(out.end(), name.begin() + static_cast<long>(start),
                   name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    out.push_back(0);
}

// The question echoed, then one PTR record for it, or "no such name".
Bytes Reply(const Bytes& query, const Question& question, const std::string* name) {
    Bytes out(query.begin(), query.begin() + static_cast<long>(question.end));
    out[2] = 0x81;                            // response, recursion desired
    out[3] = name != nullptr ? 0x80 : 0x83;   // recursion available; NXDOMAIN
    out[4] = 0, out[5] = 1;                   // one question
    out[6] = 0, out[7] = name != nullptr;     // answers
    out[8] = out[9] = out[10] = out[11] = 0;  // no authority, no additional
    if (name != nullptr) {
        Bytes rdata;
        PutName(rdata, *name);
        const std::array<std::uint8_t, 12> head = {0xC0,
                                                   0x0C,
                                                   0,
                                                   kTypePtr,
                                                   0,
                                                   1,
                                                   0,
                                                   0,
                                                   0,
                                                   60,
                                                   static_cast<std::uint8_t>(rdata.size() >> 8),
                                                   static_cast<std::uint8_t>(rdata.size())};
        out.insert(out.end(), head.begin(), head.end());
        out.insert(out.end(), rdata.begin(), rdata.end());
    }
    return out;
}

struct Pending {
    Clock::time_point due;
    Bytes reply;
    sockaddr_in to{};
};

}  // namespace

DelayingDns::DelayingDns(const std::string& address, std::map<std::string, Answer> names)
    : socket_(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0), names_(std::move(names)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(53);
    local.sin_addr.s_addr = net::InetAddr(address);
    bound_ = socket_.IsValid() &&
             ::bind(socket_.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    if (bound_) {
        thread_ = std::thread([this] { Serve(); });
    }
}

DelayingDns::~DelayingDns() {
    stop_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Polls in short slices, so that the destructor ends it promptly.
void DelayingDns::Serve() {
    std::vector<Pending> pending;
    while (!stop_.load()) {
        const Clock::time_point now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->due <= now) {
                ::sendto(socket_.Fd(), it->reply.data(), it->reply.size(), 0,
                         reinterpret_cast<const sockaddr*>(&it->to), sizeof it->to);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        pollfd poller{socket_.Fd(), POLLIN, 0};
        if (::poll(&poller, 1, 5) <= 0) {
            continue;
        }
        Bytes query(512);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t received = ::recvfrom(socket_.Fd(), query.data(), query.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &length);
        if (received <= 0) {
            continue;
        }
        query.resize(static_cast<std::size_t>(received));
        const std::optional<Question> question = ReadQuestion(query);
        if (!question) {
            continue;
        }
        const std::optional<std::string> address = ReverseAddress(*question);
        const auto known = address ? names_.find(*address) : names_.end();
        if (known == names_.end()) {
            pending.push_back({Clock::now(), Reply(query, *question, nullptr), from});
            continue;
        }
        ++namesAnswered_;
        pending.push_back({Clock::now() + known->second.delay,
                           Reply(query, *question, &known->second.name), from});
    }
}

}  // namespace vantor::test
