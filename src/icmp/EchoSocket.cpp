#include "EchoSocket.h"

#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "IcmpStatus.h"

namespace vantor::icmp {
namespace {

constexpr std::size_t kMaxIpHeaderSize = 60;
// Routers quote up to 576 bytes of the packet an error is about.
constexpr std::size_t kMinReadBuffer = 1024;

// Raw sockets share the host's ICMP traffic: every raw endpoint of this
// process gets an identifier no other one holds.
class IdentifierPool {
public:
    std::optional<std::uint16_t> Take() {
        std::lock_guard lock(mutex_);
        for (int tries = 0; tries <= 0xFFFF; ++tries) {
            const std::uint16_t candidate = next_++;
            if (inUse_.insert(candidate).second) {
                return candidate;
            }
        }
        return std::nullopt;
    }

    void Give(std::uint16_t identifier) {
        std::lock_guard lock(mutex_);
        inUse_.erase(identifier);
    }

private:
    std::mutex mutex_;
    std::set<std::uint16_t> inUse_;
    // Spread processes apart so that two scanners rarely pick the same range.
    std::uint16_t next_ = static_cast<std::uint16_t>((getpid() * 2654435761u) >> 16);
};

IdentifierPool& RawIdentifiers() {
    static IdentifierPool pool;
    return pool;
}

bool SetIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

net::Socket OpenDatagram(int* error) {
    net::Socket socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (!socket.IsValid()) {
        *error = errno;
        return socket;
    }
    // Without IP_RECVERR an unconnected datagram socket never hears of ICMP
    // errors, and unreachable hosts would look like time-outs.
    if (!SetIntOption(socket.Fd(), SOL_IP, IP_RECVERR, 1) ||
        !SetIntOption(socket.Fd(), SOL_IP, IP_RECVTTL, 1) ||
        !SetIntOption(socket.Fd(), SOL_IP, IP_RECVTOS, 1)) {
        *error = errno;
        socket.Close();
    }
    return socket;
}

net::Socket OpenRaw(std::uint16_t identifier, int* error) {
    net::Socket socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (!socket.IsValid()) {
        *error = errno;
        return socket;
    }
    // Every raw ICMP socket receives every ICMP packet of the host, each one
    // a copy. The type filter spares the copies of packets no echo waits for
    // (the echo requests of all sockets seen on loopback), and the program on
    // the identifier wakes this socket only for answers about its own echoes,
    // whatever their target: the socket stays unconnected so that it can
    // await many targets at once. ICMP errors arrive as the packets themselves;
    // without IP_RECVERR an unconnected raw socket gets no pending error that
    // would fail its next send.
    icmp_filter types{};
    types.data = ~((1u << kIcmpEchoReply) | (1u << 3) | (1u << 4) | (1u << 11) | (1u << 12));
    std::vector<sock_filter> program = EchoFilterProgram(identifier);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (setsockopt(socket.Fd(), SOL_RAW, ICMP_FILTER, &types, sizeof types) != 0 ||
        setsockopt(socket.Fd(), SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0) {
        *error = errno;
        socket.Close();
    }
    return socket;
}

// Raises a socket's receive buffer to at least bytes: beyond the system's maximum where
// the process may (CAP_NET_ADMIN), up to it otherwise.
void RaiseReceiveBuffer(int fd, int bytes) {
    int current = 0;
    socklen_t length = sizeof current;
    // The kernel reports twice the size it was given.
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &length) == 0 && current / 2 >= bytes) {
        return;
    }
    if (!SetIntOption(fd, SOL_SOCKET, SO_RCVBUFFORCE, bytes)) {
        SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, bytes);
    }
}

// A wait for ppoll; nothing left counts as no wait at all.
timespec WaitOf(std::chrono::steady_clock::duration span) {
    const auto left = std::max(span, std::chrono::steady_clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
}

bool IsRefusedForNow(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
}

std::uint32_t AddressOf(const sockaddr_in& address) {
    return address.sin_addr.s_addr;
}

// The host that sent the ICMP error: the address after the extended error.
std::uint32_t OffenderOf(const cmsghdr* c) {
    sockaddr_in offender{};
    if (c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof offender)) {
        std::memcpy(&offender, CMSG_DATA(c) + sizeof(sock_extended_err), sizeof offender);
    }
    return AddressOf(offender);
}

}  // namespace

std::unique_ptr<EchoSocket> EchoSocket::Open(SocketKind kind, int* error) {
    int lastError = 0;
    if (kind != SocketKind::Raw) {
        net::Socket socket = OpenDatagram(&lastError);
        if (socket.IsValid()) {
            return std::unique_ptr<EchoSocket>(new EchoSocket(std::move(socket), false, 0));
        }
    }
    // Out of descriptors is the real cause even when the raw fallback then
    // fails for want of privilege, which the kernel checks first.
    const int datagramError = lastError;
    if (kind != SocketKind::Datagram) {
        if (const auto identifier = RawIdentifiers().Take()) {
            net::Socket socket = OpenRaw(*identifier, &lastError);
            if (socket.IsValid()) {
                return std::unique_ptr<EchoSocket>(
                    new EchoSocket(std::move(socket), true, *identifier));
            }
            RawIdentifiers().Give(*identifier);
        } else {
            lastError = EMFILE;
        }
    }
    if (datagramError == EMFILE || datagramError == ENFILE) {
        lastError = datagramError;
    }
    if (error != nullptr) {
        *error = lastError;
    }
    return nullptr;
}

EchoSocket::EchoSocket(net::Socket socket, bool raw, std::uint16_t identifier)
    : socket_(std::move(socket)), raw_(raw), identifier_(identifier) {}

EchoSocket::~EchoSocket() {
    if (raw_) {
        socket_.Close();
        RawIdentifiers().Give(identifier_);
    }
}

bool EchoSocket::ApplyOptions(const IpOptionInformation& options) {
    if (options.ttl == 0) {
        return false;  // the kernel takes 1..255 only
    }
    if (options.ttl != ttl_) {
        if (!SetIntOption(socket_.Fd(), SOL_IP, IP_TTL, options.ttl)) {
            return false;
        }
        ttl_ = options.ttl;
    }
    const int dontFragment = (options.flags & kIpFlagDontFragment) != 0 ? 1 : 0;
    if (dontFragment != dontFragment_) {
        const int mode = dontFragment != 0 ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
        if (!SetIntOption(socket_.Fd(), SOL_IP, IP_MTU_DISCOVER, mode)) {
            return false;
        }
        dontFragment_ = dontFragment;
    }
    return true;
}

std::uint32_t EchoSocket::Echo(const EchoRequest& request, EchoResult& result) {
    result.count = 0;
    result.reply = EchoReply{};
    result.data.clear();
    const auto fail = [&result](int status) {
        result.lastError = status;
        result.reply.status = static_cast<std::uint32_t>(status);
        return 0u;
    };
    const EchoKey key{request.destination, identifier_, ++sequence_, raw_};
    sockaddr_in destination{};
    if (!Prepare(request, key.sequence, destination)) {
        return fail(kIpGeneralFailure);
    }

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(request.timeoutMs);
    if (!SendWithinDeadline(destination, deadline, request.wakeFd)) {
        return fail(IsRefusedForNow(errno) ? kIpReqTimedOut : StatusFromSendErrno(errno));
    }
    const auto answer = AwaitAnswer(key, deadline, request.wakeFd);
    if (!answer) {
        return fail(kIpReqTimedOut);
    }

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EchoReply& reply = result.reply;
    reply.address = answer->from;
    reply.status = static_cast<std::uint32_t>(answer->status);
    reply.roundTripTime = static_cast<std::uint32_t>(elapsed.count());
    reply.dataSize = static_cast<std::uint16_t>(answer->data.size());
    reply.options = IpOptionInformation{answer->ttl, answer->tos, answer->ipFlags, 0};
    result.data.assign(answer->data.begin(), answer->data.end());
    result.lastError = answer->status;
    result.count = 1;
    return 1;
}

bool EchoSocket::Prepare(const EchoRequest& request, std::uint16_t sequence,
                         sockaddr_in& destination) {
    if (request.data.size() > static_cast<std::size_t>(kMaxEchoDataSize) ||
        !ApplyOptions(request.options)) {
        return false;
    }
    BuildEchoRequest(identifier_, sequence, request.data, packet_);
    SizeReadBuffer(request.data.size());
    destination = sockaddr_in{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = request.destination;
    return true;
}

// An ICMP error that arrived for an earlier echo, after its wait had ended,
// fails the next send once (the socket's pending error) although that send
// never left: it is tried again, and the error itself waits in the error
// queue. A refusal for want of room is left to the caller.
bool EchoSocket::Send(const sockaddr_in& destination) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (sendto(socket_.Fd(), packet_.data(), packet_.size(), 0,
                   reinterpret_cast<const sockaddr*>(&destination), sizeof destination) >= 0) {
            return true;
        }
        if (IsRefusedForNow(errno)) {
            return false;
        }
    }
    return false;
}

bool EchoSocket::SendWithinDeadline(const sockaddr_in& destination, Clock::time_point deadline,
                                    int wakeFd) {
    // A full send buffer or neighbour table frees up as the kernel resolves
    // or gives up on other addresses: the echo waits for room as long as it
    // would have waited for its reply.
    constexpr auto kPause = std::chrono::milliseconds(5);
    while (!Send(destination)) {
        const int error = errno;
        if (!IsRefusedForNow(error) || Clock::now() >= deadline) {
            errno = error;
            return false;
        }
        const timespec wait = WaitOf(std::min<Clock::duration>(kPause, deadline - Clock::now()));
        pollfd watch{wakeFd, POLLIN, 0};
        if (ppoll(&watch, wakeFd >= 0 ? 1 : 0, &wait, nullptr) > 0) {
            errno = error;
            return false;  // the caller gave up waiting
        }
    }
    return true;
}

void EchoSocket::SizeReadBuffer(std::size_t expectedData) {
    const std::size_t needed = kMaxIpHeaderSize + kIcmpHeaderSize + expectedData;
    buffer_.resize(std::max(needed, kMinReadBuffer));
}

bool EchoSocket::WaitReadable(Clock::time_point deadline, int wakeFd, bool* woken) {
    *woken = false;
    const timespec wait = WaitOf(deadline - Clock::now());
    pollfd watch[2] = {{socket_.Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ppoll(watch, wakeFd >= 0 ? 2 : 1, &wait, nullptr);
    // A wait that cannot be made at all ends like a cut-short one, never as a
    // busy loop.
    if ((ready > 0 && watch[1].revents != 0) || (ready < 0 && errno != EINTR)) {
        *woken = true;
        return false;
    }
    return ready > 0;
}

std::optional<MatchedAnswer> EchoSocket::AwaitAnswer(const EchoKey& key, Clock::time_point deadline,
                                                     int wakeFd) {
    const KeyOf keyOf = [&key](std::uint16_t sequence) -> std::optional<EchoKey> {
        if (sequence != key.sequence) {
            return std::nullopt;
        }
        return key;
    };
    // On loopback the answer is often queued before sendto returns.
    if (auto answer = ReadPending(keyOf)) {
        return answer;
    }
    for (;;) {
        bool woken = false;
        if (WaitReadable(deadline, wakeFd, &woken)) {
            if (auto answer = ReadErrorQueue(keyOf)) {
                return answer;
            }
            if (auto answer = ReadPending(keyOf)) {
                return answer;
            }
        }
        if (woken || Clock::now() >= deadline) {
            return std::nullopt;  // the caller gave up waiting, or the time is up
        }
    }
}

void EchoSocket::ReserveRoom(int inFlight) {
    // A small reply takes about 800 bytes of buffer; twice that leaves room
    // for bursts and for errors that quote the whole request.
    constexpr int kBytesPerEcho = 2048;
    const int bytes = std::max(inFlight, 1) * kBytesPerEcho;
    // Sends to addresses still being resolved fill the send buffer instead;
    // the sweep paces those (EchoPipe::Sent::Refused).
    RaiseReceiveBuffer(socket_.Fd(), bytes);
}

EchoPipe::Sent EchoSocket::Post(const EchoRequest& request, std::uint16_t* sequence) {
    *sequence = ++sequence_;
    sockaddr_in destination{};
    if (!Prepare(request, *sequence, destination)) {
        return Sent::Failed;
    }
    if (Send(destination)) {
        return Sent::Ok;
    }
    return IsRefusedForNow(errno) ? Sent::Refused : Sent::Failed;
}

bool EchoSocket::Wait(Clock::time_point until, int wakeFd) {
    bool woken = false;
    WaitReadable(until, wakeFd, &woken);
    return !woken;
}

void EchoSocket::TakeAnswers(const TargetOf& targetOf, const Answered& answered) {
    const KeyOf keyOf = [this, &targetOf](std::uint16_t sequence) -> std::optional<EchoKey> {
        const auto target = targetOf(sequence);
        if (!target) {
            return std::nullopt;
        }
        return EchoKey{*target, identifier_, sequence, raw_};
    };
    while (auto answer = ReadErrorQueue(keyOf)) {
        answered(answer->sequence, answer->status);
    }
    while (auto answer = ReadPending(keyOf)) {
        answered(answer->sequence, answer->status);
    }
}

std::optional<MatchedAnswer> EchoSocket::ReadPending(const KeyOf& keyOf) {
    for (;;) {
        sockaddr_in from{};
        iovec part{buffer_.data(), buffer_.size()};
        alignas(cmsghdr) std::uint8_t control[128];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(socket_.Fd(), &message, MSG_DONTWAIT);
        if (length < 0) {
            // Also a pending socket error, which the error queue reports.
            return std::nullopt;
        }
        // A packet cut short is never someone's echo reply of our size.
        const bool truncated = (message.msg_flags & MSG_TRUNC) != 0;
        const std::span<const std::uint8_t> bytes(buffer_.data(), static_cast<std::size_t>(length));
        const auto sequence = raw_ ? RawAnswerSequence(bytes) : IcmpHeaderSequence(bytes);
        const auto key = sequence ? keyOf(*sequence) : std::nullopt;
        if (!key) {
            continue;
        }
        std::optional<MatchedAnswer> answer;
        if (raw_) {
            answer = MatchRawPacket(bytes, *key);
        } else {
            answer = MatchDatagramReply(bytes, AddressOf(from), *key);
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); answer && c != nullptr;
                 c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != SOL_IP) {
                    continue;
                }
                if (c->cmsg_type == IP_TTL) {
                    int ttl = 0;
                    std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                    answer->ttl = static_cast<std::uint8_t>(ttl);
                } else if (c->cmsg_type == IP_TOS) {
                    answer->tos = *CMSG_DATA(c);
                }
            }
        }
        if (answer && !(truncated && answer->status == kIpSuccess)) {
            return answer;
        }
    }
}

std::optional<MatchedAnswer> EchoSocket::ReadErrorQueue(const KeyOf& keyOf) {
    for (;;) {
        sockaddr_in destination{};
        iovec part{buffer_.data(), buffer_.size()};
        alignas(cmsghdr) std::uint8_t control[256];
        msghdr message{};
        message.msg_name = &destination;
        message.msg_namelen = sizeof destination;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t length = recvmsg(socket_.Fd(), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (length < 0) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> quoted(buffer_.data(),
                                                   static_cast<std::size_t>(length));
        const auto sequence = IcmpHeaderSequence(quoted);
        const auto key = sequence ? keyOf(*sequence) : std::nullopt;
        if (!key) {
            continue;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) {
                continue;
            }
            sock_extended_err error{};
            std::memcpy(&error, CMSG_DATA(c), sizeof error);
            if (error.ee_origin != SO_EE_ORIGIN_ICMP) {
                continue;  // a local failure of an earlier send, already reported
            }
            if (auto answer = MatchDatagramError(quoted, AddressOf(destination), OffenderOf(c),
                                                 error.ee_type, error.ee_code, *key)) {
                return answer;
            }
        }
    }
}

}  // namespace vantor::icmp
