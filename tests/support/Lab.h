#pragma once

// The test lab: test hosts around the test process.
//
// Every test process already runs in a network namespace of its own (the
// scanner namespace, see test_main.cpp). A Lab adds, with `ip` commands, named
// network namespaces as test hosts and removes all of it again when it goes.
// It needs root and iproute2; when it cannot be built its constructor throws,
// so tests that depend on it fail instead of passing silently.
//
//   10.200.0.0/24  the lab subnet, a bridge in the scanner namespace; the
//                  scanner is 10.200.0.1. AddHost() hosts join it from
//                  10.200.0.10 on, each answering echo from its own kernel.
//   10.201.0.0/24  silent: routed into an ifb device in the scanner
//                  namespace, where every packet vanishes (echoes time out).
//   10.202.0.0/24  the far subnet behind a router host (10.200.0.2 on the lab
//                  subnet, 10.202.0.1 on the far side); AddFarHost() hosts
//                  live there. A TTL of 1 expires at the router.
//   10.203.0.0/24  unreachable: the router answers every packet for it with
//                  ICMP host unreachable (its ICMP rate limit is switched off).
//   10.210.0.0/16  all-answering: one host answers echo for every address.
//
// Host namespaces are named "vantor-lab-<pid>-<n>", so parallel test
// processes never meet; leftovers of a crashed process are removed by the
// next Lab. One Lab may exist at a time in a process.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Sockets.h"

namespace vantor::test {

struct LabHost {
    std::string netns;        // for `ip netns exec` and `ip -n`
    std::string address;      // where the scanner reaches it
    std::string scannerLink;  // its link's end on the lab bridge (lab subnet hosts)
};

class Lab {
public:
    static constexpr const char* kScannerAddress = "10.200.0.1";
    static constexpr const char* kRouterAddress = "10.200.0.2";
    static constexpr const char* kAllAnsweringBlock = "10.210.0.0/16";

    // Throws std::runtime_error naming the command that failed.
    Lab();
    ~Lab();
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // The scanner's interface on the lab subnet (a bridge, 10.200.0.1/24).
    [[nodiscard]] const std::string& ScannerInterface() const { return bridge_; }

    // A host on the lab subnet that answers echo.
    const LabHost& AddHost();
    // A host on the lab subnet whose kernel ignores echo requests; the lab
    // answers each one itself after delay, from a thread of this process.
    const LabHost& AddDelayedHost(std::chrono::milliseconds delay);
    // A host on the lab subnet whose kernel drops echo requests
    // (icmp_echo_ignore_all=1); it still answers ARP and TCP.
    const LabHost& AddEchoIgnoringHost();
    // Gives a lab subnet host's interface a fixed hardware address
    // ("00:0c:29:12:34:56").
    void SetHardwareAddress(const LabHost& host, const std::string& hardware);
    // Takes a lab subnet host off the bridge: it answers nothing any more,
    // while the scanner's neighbour entry for it stays behind.
    void Disconnect(const LabHost& host);
    // Takes the link of a lab subnet host down at the bridge, as a cable
    // pulled at the switch: what the host sends vanishes without a word,
    // its addresses and routes stay. MendLink brings it up again.
    void CutLink(const LabHost& host);
    void MendLink(const LabHost& host);
    // A host on the far subnet, reached through the router.
    const LabHost& AddFarHost();
    // The router (made on first use).
    const LabHost& Router();
    // The host that answers the all-answering block (made on first use).
    const LabHost& AllAnsweringHost();

    // 10.201.0.<index>: never answers.
    static std::string SilentAddress(int index = 1);
    // 10.203.0.<index>: the router reports it unreachable (makes the router).
    std::string UnreachableAddress(int index = 1);

    // Runs a shell command inside host's namespace and waits for it. Returns
    // its exit status; its output (stdout and stderr) goes to *output.
    int Run(const LabHost& host, const std::string& command, std::string* output = nullptr);
    // Starts a shell command inside host's namespace, in a process group of
    // its own, and returns its pid. It must stay in the foreground (no
    // daemons: nmbd -F, for example). The lab ends it (SIGTERM, SIGKILL after
    // 2 s) before it removes the namespaces.
    pid_t Start(const LabHost& host, const std::string& command);

private:
    class Responder;

    LabHost& NewHostOnLabSubnet(const std::string& address);
    std::string NewNamespace();
    void StopProcesses();
    void Teardown();

    std::string bridge_;
    std::string silentDevice_;
    std::vector<std::string> namespaces_;
    std::vector<std::string> scannerLinks_;
    std::vector<std::unique_ptr<LabHost>> hosts_;
    std::vector<std::unique_ptr<Responder>> responders_;
    std::vector<pid_t> processes_;
    LabHost* router_ = nullptr;
    LabHost* allAnswering_ = nullptr;
    int nextHostOctet_ = 10;
    int nextFarOctet_ = 10;
};

// A lab with one host on the lab subnet (10.200.0.10) whose interface has a
// known hardware address, answering echo once made; throws otherwise.
struct LabHostWithHardware {
    static constexpr const char* kHardwareText = "00-0C-29-12-34-56";
    static inline const std::vector<std::uint8_t> kHardware = {0x00, 0x0c, 0x29, 0x12, 0x34, 0x56};
    LabHostWithHardware();

    Lab lab;
    const LabHost& host;
};

// Runs work on a thread that has joined the host's network namespace, and
// waits for it: the sockets work makes and the threads it starts live there.
// Throws std::runtime_error when the namespace cannot be joined.
void RunInNamespaceOf(const LabHost& host, const std::function<void()>& work);

// A socket of the given type (SOCK_DGRAM, SOCK_STREAM) made inside the host's
// namespace and bound to port on all its addresses (a stream socket also
// listens): it receives what reaches the host there, wherever this process
// uses it. Throws std::runtime_error when it cannot be made.
net::Socket BoundSocketIn(const LabHost& host, int type, std::uint16_t port);

// Runs a shell command in the calling process's namespaces; throws
// std::runtime_error with its output when it exits with a non-zero status.
void RunOrThrow(const std::string& command);

// A host just added answers once its link is up: waits for its echo reply
// (up to 20 tries of 500 ms), not for a fixed time. False if it never answers.
bool AnswersEcho(const std::string& address);

// Puts files of its own over /etc/hosts and /etc/resolv.conf, so that name
// lookups in a test see only the lab's names. The covers live in a private
// mount namespace that the calling thread enters on first use and keeps: they
// are seen by that thread and by the threads it starts afterwards, never by
// the rest of the machine. The files are uncovered when the object goes.
// Empty text leaves that file alone.
class ScopedResolverFiles {
public:
    ScopedResolverFiles(const std::string& hosts, const std::string& resolvConf);
    ~ScopedResolverFiles();
    ScopedResolverFiles(const ScopedResolverFiles&) = delete;
    ScopedResolverFiles& operator=(const ScopedResolverFiles&) = delete;

    // Replaces the text of the covering hosts file (made with non-empty hosts).
    void RewriteHosts(const std::string& hosts);

private:
    void Cover(const std::string& text, const char* target, std::string& file);
    void Uncover();

    std::string hostsFile_;
    std::string resolvConfFile_;
};

}  // namespace vantor::test
