// Listening hosts for bench/port_scan.sh: listens on a share of the given
// ports of each host address and accepts and drops whatever connects, until
// its standard input closes. Prints "listening N" once every socket listens,
// N being the ports open over all hosts. Also times the port-list parser on
// hostile texts.
//
// Usage: bench_port_scan serve FIRST_ADDRESS HOSTS PORT_LIST
//        bench_port_scan parser
//
// Host h (1 .. HOSTS) is FIRST_ADDRESS + h - 1; it listens on port p when
// (7 p + h) mod 6 is 0, so about one port in six is open, a different set on
// every host. Run it only in a network namespace of its own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "engine/IpAddress.h"
#include "engine/PortList.h"
#include "net/Sockets.h"

namespace {

using vantor::net::Socket;

bool Listens(int host, int port) {
    return (port * 7 + host) % 6 == 0;
}

bool Listen(std::uint32_t address, int port, std::vector<Socket>& sockets) {
    Socket listener(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = htonl(address);
    const int on = 1;
    setsockopt(listener.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener.Fd(), 1024) != 0) {
        std::perror("listen");
        return false;
    }
    sockets.push_back(std::move(listener));
    return true;
}

int Serve(const QString& first, int hosts, const QString& portList) {
    const QStringList ports = vantor::engine::ParsePortList(portList);
    const std::uint32_t base = vantor::engine::IPToInt(first);
    std::vector<Socket> sockets;
    for (int host = 1; host <= hosts; ++host) {
        for (const QString& text : ports) {
            const int port = static_cast<int>(text.toUInt() & 0xFFFFu);
            if (Listens(host, port) &&
                !Listen(base + static_cast<std::uint32_t>(host - 1), port, sockets)) {
                return 1;
            }
        }
    }
    std::vector<pollfd> polled;
    polled.push_back(pollfd{STDIN_FILENO, POLLIN, 0});
    for (const Socket& socket : sockets) {
        polled.push_back(pollfd{socket.Fd(), POLLIN, 0});
    }
    std::printf("listening %zu\n", sockets.size());
    std::fflush(stdout);
    while (poll(polled.data(), polled.size(), -1) >= 0) {
        if (polled[0].revents != 0) {
            return 0;  // standard input closed: the benchmark is over
        }
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if ((polled[i].revents & POLLIN) == 0) {
                continue;
            }
            for (int fd; (fd = accept4(polled[i].fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                close(fd);
            }
        }
    }
    return 1;
}

void TimeParser(const char* what, const QString& text) {
    QElapsedTimer clock;
    clock.start();
    const QStringList ports = vantor::engine::ParsePortList(text);
    std::printf("  %-40s %8.2f ms  %6lld entries\n", what,
                static_cast<double>(clock.nsecsElapsed()) / 1e6,
                static_cast<long long>(ports.size()));
}

int Parser() {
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
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "serve") {
        return Serve(args[2], args[3].toInt(), args[4]);
    }
    if (args.size() == 2 && args[1] == "parser") {
        return Parser();
    }
    std::fprintf(stderr, "usage: %s serve FIRST_ADDRESS HOSTS PORT_LIST | parser\n", argv[0]);
    return 2;
}
