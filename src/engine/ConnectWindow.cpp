#include "ConnectWindow.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vantor::engine {

namespace {

// A connect to a port of this machine that is free can meet itself: with
// the ephemeral port the kernel picks equal to the target port, the
// simultaneous open succeeds though nothing listens.
bool IsConnectedToItself(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLength = sizeof local;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        return false;
    }
    return local.sin_port == peer.sin_port && local.sin_addr.s_addr == peer.sin_addr.s_addr;
}

// Whether a connect that poll reported on was accepted by a listener.
bool WasAccepted(const pollfd& polled) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(polled.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return false;
    }
    return (polled.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 &&
           (polled.revents & POLLOUT) != 0 && !IsConnectedToItself(polled.fd);
}

}  // namespace

ConnectWindow::ConnectWindow(std::size_t bound) : bound_(std::max<std::size_t>(bound, 1)) {
    slots_.reserve(bound_);
    polled_.reserve(bound_);
}

ConnectWindow::~ConnectWindow() {
    for (const pollfd& polled : polled_) {
        if (polled.fd >= 0) {
            ::close(polled.fd);
        }
    }
}

bool ConnectWindow::Begin(std::uint64_t probe, const sockaddr_in& target,
                          Clock::time_point deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if ((errno == EMFILE || errno == ENFILE) && !slots_.empty()) {
            bound_ = slots_.size();
            return false;
        }
        Add(probe, -1, deadline);
        return true;
    }
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (result == 0 || errno == EINPROGRESS || errno == EINTR) {
        Add(probe, fd, deadline);
        return true;
    }
    // Refused or unreachable at once: nothing to wait for.
    ::close(fd);
    ended_.push_back(Ended{probe, false});
    return true;
}

void ConnectWindow::Add(std::uint64_t probe, int fd, Clock::time_point deadline) {
    slots_.push_back(Slot{probe, deadline});
    polled_.push_back(pollfd{fd, POLLOUT, 0});
}

void ConnectWindow::Wait(Clock::time_point until) {
    for (const Slot& slot : slots_) {
        until = std::min(until, slot.deadline);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    const int timeoutMs =
        static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    if (::poll(polled_.data(), polled_.size(), timeoutMs) < 0) {
        for (pollfd& polled : polled_) {
            polled.revents = 0;
        }
    }
    const Clock::time_point now = Clock::now();
    // Backwards, so that removing a slot moves only slots already looked at.
    for (std::size_t i = slots_.size(); i-- > 0;) {
        const pollfd& polled = polled_[i];
        if (polled.fd >= 0 && polled.revents != 0) {
            EndSlot(i, WasAccepted(polled));
        } else if (now >= slots_[i].deadline) {
            EndSlot(i, false);
        }
    }
}

void ConnectWindow::EndSlot(std::size_t index, bool accepted) {
    if (polled_[index].fd >= 0) {
        ::close(polled_[index].fd);
    }
    ended_.push_back(Ended{slots_[index].probe, accepted});
    slots_[index] = slots_.back();
    slots_.pop_back();
    polled_[index] = polled_.back();
    polled_.pop_back();
}

std::vector<ConnectWindow::Ended> ConnectWindow::TakeEnded() {
    std::vector<Ended> taken;
    taken.swap(ended_);
    return taken;
}

}  // namespace vantor::engine
