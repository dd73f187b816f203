// Echo sweep benchmark: T workers, each with its own ping component, claim
// addresses from a shared counter and send one echo each, as the scanner's
// sweep does. Prints wall time, CPU time, echoes per second and replies.
//
//   bench_echo_sweep [--mode datagram|raw] [--threads N] [--first A] [--last B]
//                    [--timeout MS]
//
// Only loopback addresses (127.0.0.0/8) are accepted. Run it through
// bench/echo_sweep.sh, which gives it a private network namespace.

#include <arpa/inet.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "icmp/Ping.h"
#include "icmp/SocketIcmp.h"
#include "net/Sockets.h"

namespace {

using vantor::icmp::SocketKind;

struct Options {
    SocketKind kind = SocketKind::Datagram;
    int threads = 40;
    std::uint32_t first = 0x7F000001u;  // 127.0.0.1
    std::uint32_t last = 0x7F00FFFEu;   // 127.0.255.254
    int timeoutMs = 2000;
};

bool IsLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--mode") {
            options.kind = value == "raw" ? SocketKind::Raw : SocketKind::Datagram;
        } else if (name == "--threads") {
            options.threads = std::stoi(value);
        } else if (name == "--first" || name == "--last") {
            const std::uint32_t address = ntohl(vantor::net::InetAddr(value));
            (name == "--first" ? options.first : options.last) = address;
        } else if (name == "--timeout") {
            options.timeoutMs = std::stoi(value);
        } else {
            return false;
        }
    }
    return options.threads > 0 && options.first <= options.last && IsLoopback(options.first) &&
           IsLoopback(options.last);
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--mode datagram|raw] [--threads N] [--first A] [--last B] "
                     "[--timeout MS]\n(loopback addresses only)\n",
                     argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::uint32_t count = options.last - options.first + 1;

    std::vector<std::unique_ptr<vantor::icmp::TPing>> pings;
    std::atomic<std::uint32_t> replies{0};
    try {
        for (int i = 0; i < options.threads; ++i) {
            auto ping = std::make_unique<vantor::icmp::TPing>(
                nullptr, vantor::icmp::MakeSocketIcmpLoader(options.kind));
            ping->SetTimeout(options.timeoutMs);
            ping->OnEchoReply = [&replies](vantor::icmp::TPing&, vantor::icmp::TICMP&, int n) {
                if (n == 1) {
                    replies.fetch_add(1, std::memory_order_relaxed);
                }
            };
            pings.push_back(std::move(ping));
        }
    } catch (const vantor::icmp::TICMPException& failure) {
        std::fprintf(stderr, "%s\n%s\n", failure.what(),
                     qPrintable(vantor::icmp::IcmpPermissionAdvice()));
        return 1;
    }

    std::atomic<std::uint32_t> next{0};
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (auto& ping : pings) {
        workers.emplace_back([&next, &ping, &options, count] {
            for (std::uint32_t i = next++; i < count; i = next++) {
                ping->SetAddress(
                    QString::fromStdString(vantor::net::InetNtoa(htonl(options.first + i))));
                ping->SendEcho();
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;

    std::printf(
        "%-8s threads %3d  echoes %6u  replies %6u  wall %6.3f s  CPU %6.3f s  %9.0f echoes/s\n",
        options.kind == SocketKind::Raw ? "raw" : "datagram", options.threads, count,
        replies.load(), wall, cpu, count / wall);
    return replies.load() == count ? 0 : 3;
}
