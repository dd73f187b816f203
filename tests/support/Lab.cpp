#include "Lab.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vantor::test {
namespace {

constexpr const char* kNamespacePrefix = "vantor-lab-";
constexpr const char* kNetnsDirectory = "/var/run/netns";

std::atomic<bool> g_labExists{false};
std::atomic<int> g_nextNamespace{1};

std::string Pid() {
    return std::to_string(getpid());
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

int RunShell(const std::string& command, std::string* output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    std::array<char, 512> chunk{};
    std::string text;
    while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) {
        text += chunk.data();
    }
    const int status = pclose(pipe);
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Namespaces left by lab processes that no longer run.
void RemoveStaleNamespaces() {
    DIR* directory = opendir(kNetnsDirectory);
    if (directory == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.rfind(kNamespacePrefix, 0) != 0) {
            continue;
        }
        const pid_t owner = std::atoi(name.c_str() + std::strlen(kNamespacePrefix));
        if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
            stale.push_back(name);
        }
    }
    closedir(directory);
    for (const auto& name : stale) {
        RunShell("ip netns del " + name, nullptr);
    }
}

std::string LabSubnetAddress(int octet) {
    return "10.200.0." + std::to_string(octet);
}

}  // namespace

void RunOrThrow(const std::string& command) {
    std::string output;
    const int status = RunShell(command, &output);
    if (status != 0) {
        throw std::runtime_error("lab command failed (" + std::to_string(status) + "): " + command +
                                 "\n" + output);
    }
}

LabHostWithHardware::LabHostWithHardware() : host(lab.AddHost()) {
    lab.SetHardwareAddress(host, "00:0c:29:12:34:56");
    if (!AnswersEcho(host.address)) {
        throw std::runtime_error("lab host " + host.address + " never answered");
    }
}

void RunInNamespaceOf(const LabHost& host, const std::function<void()>& work) {
    const std::string path = std::string(kNetnsDirectory) + "/" + host.netns;
    std::string failure;
    // A thread of its own joins the namespace, so this one stays where it is.
    std::thread([&] {
        const int nsFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0) {
            failure = "cannot join " + path + ": " + std::strerror(errno);
        }
        if (nsFd >= 0) {
            close(nsFd);
        }
        if (failure.empty()) {
            work();
        }
    }).join();
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
}

net::Socket BoundSocketIn(const LabHost& host, int type, std::uint16_t port) {
    net::Socket socket;
    std::string failure;
    RunInNamespaceOf(host, [&] {
        socket = net::Socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        const int on = 1;
        setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Datagrams say where they were sent to (ReceiveDatagram).
        setsockopt(socket.Fd(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        if (!socket.IsValid() ||
            bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            (type == SOCK_STREAM && listen(socket.Fd(), 16) != 0)) {
            failure = "cannot bind port " + std::to_string(port) + " in " + host.netns + ": " +
                      std::strerror(errno);
        }
    });
    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    return socket;
}

bool AnswersEcho(const std::string& address) {
    const std::string ping = "fping -q -r 0 -t 500 " + address + " >/dev/null 2>&1";
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (std::system(ping.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

// Answers echo requests arriving in a host namespace after a delay, from a
// thread that has joined that namespace.
class Lab::Responder {
public:
    Responder(const std::string& netns, std::chrono::milliseconds delay) : delay_(delay) {
        const std::string path = std::string(kNetnsDirectory) + "/" + netns;
        const int nsFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0) {
            throw std::runtime_error("cannot open " + path);
        }
        std::atomic<int> ready{0};  // 1 running, -1 failed
        thread_ = std::thread([this, nsFd, &ready] {
            const bool joined = setns(nsFd, CLONE_NEWNET) == 0;
            close(nsFd);
            socket_ = joined ? socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1;
            ready = socket_ >= 0 ? 1 : -1;
            ready.notify_one();
            if (socket_ >= 0) {
                Serve();
            }
        });
        ready.wait(0);
        if (ready.load() < 0) {
            thread_.join();
            throw std::runtime_error("cannot start the echo responder in " + netns);
        }
    }

    ~Responder() {
        stop_ = true;
        thread_.join();
        close(socket_);
    }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        sockaddr_in to;
        std::vector<std::uint8_t> message;
    };

    static std::uint16_t Checksum(const std::vector<std::uint8_t>& bytes) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            sum += static_cast<std::uint32_t>(bytes[i] << 8) |
                   (i + 1 < bytes.size() ? bytes[i + 1] : 0);
        }
        while (sum >> 16) {
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
        return static_cast<std::uint16_t>(~sum);
    }

    void Serve() {
        std::deque<Pending> pending;
        std::vector<std::uint8_t> buffer(70000);
        while (!stop_) {
            pollfd watch{socket_, POLLIN, 0};
            poll(&watch, 1, 5);
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length = recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (length > 20) {
                const std::size_t ihl = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
                if (static_cast<std::size_t>(length) >= ihl + 8 && buffer[ihl] == 8) {
                    std::vector<std::uint8_t> reply(buffer.begin() + static_cast<long>(ihl),
                                                    buffer.begin() + length);
                    reply[0] = 0;  // echo reply
                    reply[2] = reply[3] = 0;
                    const std::uint16_t sum = Checksum(reply);
                    reply[2] = static_cast<std::uint8_t>(sum >> 8);
                    reply[3] = static_cast<std::uint8_t>(sum & 0xFF);
                    pending.push_back({std::chrono::steady_clock::now() + delay_, from, reply});
                }
            }
            while (!pending.empty() && pending.front().due <= std::chrono::steady_clock::now()) {
                const Pending& due = pending.front();
                sendto(socket_, due.message.data(), due.message.size(), 0,
                       reinterpret_cast<const sockaddr*>(&due.to), sizeof due.to);
                pending.pop_front();
            }
        }
    }

    std::chrono::milliseconds delay_;
    std::atomic<bool> stop_{false};
    int socket_ = -1;
    std::thread thread_;
};

Lab::Lab() {
    if (g_labExists.exchange(true)) {
        throw std::runtime_error("only one Lab may exist at a time");
    }
    try {
        std::string output;
        if (RunShell("ip netns list", &output) != 0) {
            throw std::runtime_error("the test lab needs `ip netns` (iproute2) and root: " +
                                     output);
        }
        RemoveStaleNamespaces();
        bridge_ = "vl" + Pid() + "br";
        RunOrThrow("ip link add " + bridge_ + " type bridge");
        // A bridge takes the lowest address of its ports unless given one: a
        // host leaving could change it, and the kernel then flushes the
        // scanner's neighbour entries, which a real network card never does.
        RunOrThrow("ip link set dev " + bridge_ + " address 02:00:0a:c8:00:01");
        RunOrThrow("ip addr add " + std::string(kScannerAddress) + "/24 dev " + bridge_);
        RunOrThrow("ip link set " + bridge_ + " up");
        silentDevice_ = "vl" + Pid() + "sl";
        RunOrThrow("ip link add " + silentDevice_ + " type ifb");
        RunOrThrow("ip link set " + silentDevice_ + " up");
        RunOrThrow("ip route add 10.201.0.0/24 dev " + silentDevice_);
    } catch (...) {
        Teardown();
        throw;
    }
}

Lab::~Lab() {
    Teardown();
}

void Lab::Teardown() {
    StopProcesses();
    responders_.clear();
    // Deleting the scanner's end takes the pair down at once; a namespace
    // itself is reclaimed by the kernel later.
    for (const auto& link : scannerLinks_) {
        RunShell("ip link del " + link, nullptr);
    }
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) {
        RunShell("ip netns del " + *it, nullptr);
    }
    if (!silentDevice_.empty()) {
        RunShell("ip link del " + silentDevice_, nullptr);
    }
    if (!bridge_.empty()) {
        RunShell("ip link del " + bridge_, nullptr);
    }
    namespaces_.clear();
    scannerLinks_.clear();
    g_labExists = false;
}

std::string Lab::NewNamespace() {
    const std::string name = kNamespacePrefix + Pid() + "-" + std::to_string(g_nextNamespace++);
    RunOrThrow("ip netns add " + name);
    namespaces_.push_back(name);
    RunOrThrow("ip -n " + name + " link set lo up");
    return name;
}

LabHost& Lab::NewHostOnLabSubnet(const std::string& address) {
    const std::string netns = NewNamespace();
    const std::string link = "vl" + Pid() + "h" + std::to_string(namespaces_.size());
    RunOrThrow("ip link add " + link + " type veth peer name lab0 netns " + netns);
    scannerLinks_.push_back(link);
    RunOrThrow("ip link set " + link + " master " + bridge_ + " up");
    RunOrThrow("ip -n " + netns + " addr add " + address + "/24 dev lab0");
    RunOrThrow("ip -n " + netns + " link set lab0 up");
    RunOrThrow("ip -n " + netns + " route add default via " + kScannerAddress);
    hosts_.push_back(std::make_unique<LabHost>(LabHost{netns, address, link}));
    return *hosts_.back();
}

const LabHost& Lab::AddEchoIgnoringHost() {
    const LabHost& host = AddHost();
    RunOrThrow("ip netns exec " + host.netns + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    return host;
}

void Lab::SetHardwareAddress(const LabHost& host, const std::string& hardware) {
    RunOrThrow("ip -n " + host.netns + " link set lab0 address " + hardware);
}

void Lab::Disconnect(const LabHost& host) {
    RunOrThrow("ip link del " + host.scannerLink);
    std::erase(scannerLinks_, host.scannerLink);
}

void Lab::CutLink(const LabHost& host) {
    RunOrThrow("ip link set " + host.scannerLink + " down");
}

void Lab::MendLink(const LabHost& host) {
    RunOrThrow("ip link set " + host.scannerLink + " up");
}

const LabHost& Lab::AddHost() {
    if (nextHostOctet_ > 254) {
        throw std::runtime_error("the lab subnet is full");
    }
    return NewHostOnLabSubnet(LabSubnetAddress(nextHostOctet_++));
}

const LabHost& Lab::AddDelayedHost(std::chrono::milliseconds delay) {
    const LabHost& host = AddHost();
    RunOrThrow("ip netns exec " + host.netns + " sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    responders_.push_back(std::make_unique<Responder>(host.netns, delay));
    return host;
}

const LabHost& Lab::Router() {
    if (router_ == nullptr) {
        LabHost& router = NewHostOnLabSubnet(kRouterAddress);
        const std::string n = " -n " + router.netns + " ";
        RunOrThrow("ip netns exec " + router.netns +
                   " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0"
                   " net.ipv4.icmp_msgs_per_sec=100000");
        RunOrThrow("ip" + n + "link add farbr type bridge");
        RunOrThrow("ip" + n + "addr add 10.202.0.1/24 dev farbr");
        RunOrThrow("ip" + n + "link set farbr up");
        RunOrThrow("ip" + n + "route add unreachable 10.203.0.0/24");
        RunOrThrow("ip route add 10.202.0.0/15 via " + std::string(kRouterAddress));
        router_ = &router;
    }
    return *router_;
}

const LabHost& Lab::AddFarHost() {
    const LabHost& router = Router();
    if (nextFarOctet_ > 254) {
        throw std::runtime_error("the far subnet is full");
    }
    const std::string address = "10.202.0." + std::to_string(nextFarOctet_++);
    const std::string netns = NewNamespace();
    const std::string link = "far" + std::to_string(namespaces_.size());
    RunOrThrow("ip -n " + router.netns + " link add " + link + " type veth peer name lab0 netns " +
               netns);
    RunOrThrow("ip -n " + router.netns + " link set " + link + " master farbr up");
    RunOrThrow("ip -n " + netns + " addr add " + address + "/24 dev lab0");
    RunOrThrow("ip -n " + netns + " link set lab0 up");
    RunOrThrow("ip -n " + netns + " route add default via 10.202.0.1");
    hosts_.push_back(std::make_unique<LabHost>(LabHost{netns, address, {}}));
    return *hosts_.back();
}

const LabHost& Lab::AllAnsweringHost() {
    if (allAnswering_ == nullptr) {
        LabHost& host = NewHostOnLabSubnet(LabSubnetAddress(3));
        RunOrThrow("ip -n " + host.netns + " route add local " + kAllAnsweringBlock + " dev lo");
        RunOrThrow("ip route add " + std::string(kAllAnsweringBlock) + " via " + host.address);
        allAnswering_ = &host;
    }
    return *allAnswering_;
}

std::string Lab::SilentAddress(int index) {
    return "10.201.0." + std::to_string(index);
}

std::string Lab::UnreachableAddress(int index) {
    Router();
    return "10.203.0." + std::to_string(index);
}

int Lab::Run(const LabHost& host, const std::string& command, std::string* output) {
    return RunShell("ip netns exec " + host.netns + " sh -c " + ShellQuote(command), output);
}

pid_t Lab::Start(const LabHost& host, const std::string& command) {
    std::vector<std::string> words = {"ip", "netns", "exec", host.netns, "sh", "-c", command};
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, "ip", nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw std::runtime_error("cannot start in " + host.netns + ": " + command + ": " +
                                 std::strerror(error));
    }
    processes_.push_back(pid);
    return pid;
}

void Lab::StopProcesses() {
    for (const pid_t pid : processes_) {
        kill(-pid, SIGTERM);
    }
    for (const pid_t pid : processes_) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(-pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    processes_.clear();
}

ScopedResolverFiles::ScopedResolverFiles(const std::string& hosts, const std::string& resolvConf) {
    // Leaving the namespace again would need this thread's file-system state
    // unshared from every thread it started, which a test cannot promise.
    static thread_local bool hasPrivateMounts = false;
    if (!hasPrivateMounts) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            throw std::runtime_error(std::string("cannot make a private mount namespace: ") +
                                     std::strerror(errno));
        }
        hasPrivateMounts = true;
    }
    try {
        Cover(hosts, "/etc/hosts", hostsFile_);
        Cover(resolvConf, "/etc/resolv.conf", resolvConfFile_);
    } catch (...) {
        Uncover();
        throw;
    }
}

ScopedResolverFiles::~ScopedResolverFiles() {
    Uncover();
}

void ScopedResolverFiles::Cover(const std::string& text, const char* target, std::string& file) {
    if (text.empty()) {
        return;
    }
    char path[] = "/tmp/vantor-lab-resolver-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("cannot make a lab resolver file");
    }
    close(fd);
    std::ofstream(path) << text;
    if (mount(path, target, nullptr, MS_BIND, nullptr) != 0) {
        const int error = errno;
        unlink(path);
        throw std::runtime_error(std::string("cannot cover ") + target + ": " +
                                 std::strerror(error));
    }
    file = path;
}

void ScopedResolverFiles::RewriteHosts(const std::string& hosts) {
    // Written in place: the bind mount holds on to this very file.
    std::ofstream(hostsFile_, std::ios::trunc) << hosts;
}

void ScopedResolverFiles::Uncover() {
    const std::pair<std::string*, const char*> covers[] = {{&hostsFile_, "/etc/hosts"},
                                                           {&resolvConfFile_, "/etc/resolv.conf"}};
    for (const auto& [file, target] : covers) {
        if (!file->empty()) {
            umount2(target, MNT_DETACH);
            unlink(file->c_str());
            file->clear();
        }
    }
}

}  // namespace vantor::test
