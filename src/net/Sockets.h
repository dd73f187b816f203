#pragma once

// The system's use of the platform's sockets: dotted-address conversion,
// name lookups and an owning socket handle. Everything network-facing in the
// other layers goes through here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::net {

// inet_addr's "no address" answer; also the value of the broadcast address.
inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

// Lookup failure codes, in the sockets family the rest of the system reports.
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoRecovery = 11003;
inline constexpr int kNoData = 11004;

// Dotted text to a network-order address; anything else gives kInaddrNone.
// Text after a carriage return is ignored.
std::uint32_t InetAddr(std::string_view text);

// Network-order address to dotted text.
std::string InetNtoa(std::uint32_t networkOrder);

struct HostEntry {
    std::string officialName;
    std::vector<std::uint32_t> addresses;  // network order, first is the primary
};

// Forward lookup of IPv4 addresses. On failure returns nothing and stores one
// of the lookup failure codes above in *error when error is not null.
std::optional<HostEntry> GetHostByName(const std::string& name, int* error = nullptr);

// Reverse lookup; nothing when the address has no name.
std::optional<std::string> GetHostByAddr(std::uint32_t networkOrder);

// The local host's name.
std::string GetHostName();

// Owns one socket descriptor and closes it when it goes.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(int domain, int type, int protocol);
    ~Socket();
    Socket(Socket&& other) noexcept : fd_(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    [[nodiscard]] bool IsValid() const { return fd_ >= 0; }
    [[nodiscard]] int Fd() const { return fd_; }
    int Release();
    void Close();

private:
    int fd_ = -1;
};

}  // namespace vantor::net
