#include "PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vantor::test {
namespace {

bool g_inPrivateNetwork = false;

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

// A user namespace lets a non-root developer run the tests; CI runs as root.
bool EnterUserNamespace() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return false;
    }
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    return true;
}

std::string BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return ErrnoText("socket");
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = ErrnoText("SIOCGIFFLAGS lo");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) {
            error = ErrnoText("SIOCSIFFLAGS lo");
        }
    }
    close(fd);
    return error;
}

}  // namespace

std::string EnterPrivateNetwork() {
    if (g_inPrivateNetwork) {
        return {};
    }
    if (unshare(CLONE_NEWNET) != 0 && !EnterUserNamespace()) {
        return ErrnoText("unshare(CLONE_NEWNET)") +
               " (run the tests as root, or allow unprivileged user namespaces)";
    }
    if (std::string error = BringLoopbackUp(); !error.empty()) {
        return error;
    }
    // Inside the new namespace this setting is our own; outside it stays as it was.
    if (!WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647")) {
        return "cannot open ping_group_range in the private namespace";
    }
    g_inPrivateNetwork = true;
    return {};
}

bool InPrivateNetwork() {
    return g_inPrivateNetwork;
}

}  // namespace vantor::test
