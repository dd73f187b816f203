#include "Sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <climits>

namespace vantor::net {

std::uint32_t InetAddr(std::string_view text) {
    const auto cr = text.find('\r');
    const std::string dotted(text.substr(0, cr));
    in_addr address{};
    if (dotted.empty() || inet_aton(dotted.c_str(), &address) == 0) {
        return kInaddrNone;
    }
    return address.s_addr;
}

std::string InetNtoa(std::uint32_t networkOrder) {
    std::array<char, INET_ADDRSTRLEN> text{};
    in_addr address{};
    address.s_addr = networkOrder;
    inet_ntop(AF_INET, &address, text.data(), text.size());
    return text.data();
}

namespace {

int LookupErrorCode(int gaiError) {
    switch (gaiError) {
        case EAI_AGAIN:
            return kTryAgain;
        case EAI_FAIL:
            return kNoRecovery;
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
        case EAI_ADDRFAMILY:
            return kNoData;
        default:
            return kHostNotFound;
    }
}

}  // namespace

std::optional<HostEntry> GetHostByName(const std::string& name, int* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr) {
        if (error != nullptr) {
            *error = LookupErrorCode(status);
        }
        return std::nullopt;
    }
    HostEntry entry;
    entry.officialName = found->ai_canonname != nullptr ? found->ai_canonname : name;
    for (const addrinfo* item = found; item != nullptr; item = item->ai_next) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ai_addr);
        entry.addresses.push_back(address->sin_addr.s_addr);
    }
    freeaddrinfo(found);
    if (error != nullptr) {
        *error = 0;
    }
    return entry;
}

std::optional<std::string> GetHostByAddr(std::uint32_t networkOrder) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = networkOrder;
    std::array<char, NI_MAXHOST> host{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host.data(),
                    host.size(), nullptr, 0, NI_NAMEREQD) != 0) {
        return std::nullopt;
    }
    return std::string(host.data());
}

std::string GetHostName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

Socket::Socket(int domain, int type, int protocol)
    : fd_(::socket(domain, type | SOCK_CLOEXEC, protocol)) {}

Socket::~Socket() {
    Close();
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

int Socket::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace vantor::net
