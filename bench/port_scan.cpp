// Port scan over loopback hosts: every host listens on a share of the probed
// ports, the rest refuse. The scanner walks a result list of replied rows and
// fills their "Port" cells as the main window does; nmap -sT scans the same
// hosts and ports in the same run. Prints time and open ports found by each,
// and what the scan would cost if every probe waited its full time-out. Also
// times the port-list parser on hostile texts.
//
// Run it in a network namespace of its own (bench/port_scan.sh does): it
// listens on and connects to 127.0.1.0/24 only.
//
// Usage: bench_port_scan [hosts (1..250, default 24)] [port list (default 1-200)]
//                        [time-out ms (default 100)]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "app/ResultModel.h"
#include "engine/PortList.h"
#include "engine/TcpScan.h"
#include "net/Sockets.h"

namespace {

using vantor::net::Socket;

QString HostAddress(int host) {
    return QStringLiteral("127.0.1.%1").arg(host);
}

// Which ports of a host accept: roughly one in six, different per host.
bool Listens(int host, int port) {
    return (port * 7 + host) % 6 == 0;
}

// The listening sockets of every host and a thread that accepts and drops
// whatever connects, so that no backlog fills up during the run.
class Listeners {
public:
    Listeners(int hosts, const QStringList& ports) {
        for (int host = 1; host <= hosts; ++host) {
            for (const QString& text : ports) {
                const int port = static_cast<int>(text.toUInt() & 0xFFFFu);
                if (Listens(host, port) && Listen(HostAddress(host), port)) {
                    ++expectedOpen_;
                }
            }
        }
        acceptor_ = std::thread([this] { AcceptUntilStopped(); });
    }
    ~Listeners() {
        stop_ = true;
        acceptor_.join();
    }
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    [[nodiscard]] int ExpectedOpen() const { return expectedOpen_; }

private:
    bool Listen(const QString& address, int port) {
        Socket listener(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(port));
        local.sin_addr.s_addr = vantor::net::InetAddr(address.toStdString());
        const int on = 1;
        setsockopt(listener.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            listen(listener.Fd(), 128) != 0) {
            std::fprintf(stderr, "cannot listen on %s:%d\n", qPrintable(address), port);
            return false;
        }
        polled_.push_back(pollfd{listener.Fd(), POLLIN, 0});
        sockets_.push_back(std::move(listener));
        return true;
    }

    void AcceptUntilStopped() {
        while (!stop_) {
            if (poll(polled_.data(), polled_.size(), 50) <= 0) {
                continue;
            }
            for (pollfd& entry : polled_) {
                if ((entry.revents & POLLIN) == 0) {
                    continue;
                }
                for (int fd; (fd = accept4(entry.fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                    close(fd);
                }
            }
        }
    }

    std::vector<Socket> sockets_;
    std::vector<pollfd> polled_;
    std::thread acceptor_;
    std::atomic<bool> stop_{false};
    int expectedOpen_ = 0;
};

struct Outcome {
    double seconds = 0;
    int open = 0;
    int probes = 0;
    double slowestProbeMs = 0;
    int probesPastTimeout = 0;
};

Outcome RunScanner(int hosts, const QString& portList, int timeoutMs) {
    vantor::app::ResultModel rows;
    for (int host = 1; host <= hosts; ++host) {
        rows.AddResultRow(HostAddress(host), vantor::engine::kMarkReplied);
    }
    Outcome outcome;
    QElapsedTimer clock;
    QObject owner;
    auto* scanner =
        new vantor::engine::TScanTcpPortThread(portList, timeoutMs, rows, nullptr, &owner);
    qint64 lastStatus = 0;
    const auto probeEnded = [&] {
        const qint64 now = clock.nsecsElapsed();
        if (outcome.probes > 0) {
            const double ms = static_cast<double>(now - lastStatus) / 1e6;
            outcome.slowestProbeMs = std::max(outcome.slowestProbeMs, ms);
            outcome.probesPastTimeout += ms >= timeoutMs ? 1 : 0;
        }
        lastStatus = now;
    };
    scanner->OnScanStatus = [&](const vantor::engine::TScanStatus&) {
        probeEnded();
        ++outcome.probes;
    };
    // What the main window does with an open port: append it to the row's cell.
    scanner->OnPortOpen = [&](const vantor::engine::TScanStatus& status) {
        const int row = rows.FindResultRow(status.IPText);
        if (row < 0) {
            return;
        }
        const QString cell = rows.GetCell(row, vantor::engine::kColumnPort);
        rows.SetCell(row, vantor::engine::kColumnPort,
                     cell.isEmpty() ? status.PortText : cell + "," + status.PortText);
    };
    scanner->OnScanDone = [&] {
        probeEnded();
        outcome.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        QCoreApplication::quit();
    };
    clock.start();
    vantor::engine::PortScanStopFlag = false;
    scanner->Start();
    QCoreApplication::exec();
    for (int row = 0; row < rows.RowCount(); ++row) {
        const QString cell = rows.GetCell(row, vantor::engine::kColumnPort);
        outcome.open += cell.isEmpty() ? 0 : static_cast<int>(cell.count(',')) + 1;
    }
    return outcome;
}

Outcome RunNmap(int hosts, const QString& portList) {
    Outcome outcome;
    QProcess nmap;
    const QStringList arguments = {"-sT",    "-Pn", "-n", "-p",
                                   portList, "-oG", "-",  "127.0.1.1-" + QString::number(hosts)};
    QElapsedTimer clock;
    clock.start();
    nmap.start("nmap", arguments);
    if (!nmap.waitForFinished(600000) || nmap.exitCode() != 0) {
        outcome.seconds = -1;
        return outcome;
    }
    outcome.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const QString output = QString::fromUtf8(nmap.readAllStandardOutput());
    outcome.open = static_cast<int>(output.count(QStringLiteral("/open/")));
    return outcome;
}

void TimeParser(const char* what, const QString& text) {
    QElapsedTimer clock;
    clock.start();
    const QStringList ports = vantor::engine::ParsePortList(text);
    std::printf("  %-40s %8.2f ms  %6lld entries\n", what,
                static_cast<double>(clock.nsecsElapsed()) / 1e6,
                static_cast<long long>(ports.size()));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int hosts = argc > 1 ? std::clamp(QString(argv[1]).toInt(), 1, 250) : 24;
    const QString portList = argc > 2 ? QString(argv[2]) : QStringLiteral("1-200");
    const int timeoutMs = argc > 3 ? QString(argv[3]).toInt() : 100;
    const QStringList ports = vantor::engine::ParsePortList(portList);

    const Listeners listeners(hosts, ports);
    std::printf("port scan: %d hosts x %lld ports (%s), time-out %d ms, %d ports listening\n",
                hosts, static_cast<long long>(ports.size()), qPrintable(portList), timeoutMs,
                listeners.ExpectedOpen());

    const Outcome ours = RunScanner(hosts, portList, timeoutMs);
    std::printf("  %-28s %8.3f s  %5d open  (%d probes)\n", "vantor scanner", ours.seconds,
                ours.open, ours.probes);
    std::printf("  %-28s %8.3f ms (%d probes lasted the time-out or longer)\n", "  slowest probe",
                ours.slowestProbeMs, ours.probesPastTimeout);
    std::printf("  %-28s %8.3f s  (probes x time-out, had every probe waited)\n",
                "  full-wait equivalent", ours.probes * timeoutMs / 1000.0);
    const Outcome peer = RunNmap(hosts, portList);
    if (peer.seconds < 0) {
        std::printf("  %-28s not run (nmap missing or failed)\n", "nmap -sT -Pn");
    } else {
        std::printf("  %-28s %8.3f s  %5d open\n", "nmap -sT -Pn", peer.seconds, peer.open);
    }

    std::printf("port-list parser:\n");
    TimeParser("default list", "21, 22, 23, 24, 25, 79, 80, 110, 119");
    TimeParser("0-65535", "0-65535");
    TimeParser("1-2147483647", "1-2147483647");
    QString repeated;
    for (int i = 0; i < 4000; ++i) {
        repeated += QStringLiteral("0-60000,");
    }
    TimeParser("\"0-60000,\" x 4000 (32 KB)", repeated);
    TimeParser("one 100,000-digit run", QString(100000, QLatin1Char('9')));
    return ours.open == listeners.ExpectedOpen() ? 0 : 1;
}
