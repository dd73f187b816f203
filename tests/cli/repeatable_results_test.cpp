// The same scan gives the same output every time: the command line writes
// its results only when the host-information pass has really ended, with
// every late NetBIOS answer and every slow reverse lookup in.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include "helpers/CliRun.h"
#include "hostinfo/NodeStatus.h"
#include "support/DelayingDns.h"
#include "support/Lab.h"

using namespace std::chrono_literals;

namespace {

// A NetBIOS name service that answers every node-status request 150 ms late,
// later than the scanner's 100 ms wait. It answers only what it is asked, at
// most 1000 times.
const char kSlowNameService[] = R"(exec python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 137))
def entry(name, suffix, flags):
    return name.ljust(15).encode() + bytes([suffix, flags, 0])
table = entry("SLOWGROUP", 0x00, 0x84) + entry("SLOWPC", 0x20, 0x04)
body = bytes([2]) + table + bytes([0x52, 0x54, 0x00, 0x12, 0x34, 0x56]) + bytes(40)
head = bytes([0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x20]) + b"CK" + b"A" * 30
head += bytes([0, 0, 0x21, 0, 1, 0, 0, 0, 0]) + len(body).to_bytes(2, "big")
for _ in range(1000):
    data, peer = s.recvfrom(2048)
    time.sleep(0.15)
    s.sendto(head + body, peer)
')";

// Waits until the host's name service answers a node-status request.
bool NameServiceAnswers(const QString& address) {
    QUdpSocket socket;
    const QByteArray request(
        reinterpret_cast<const char*>(vantor::hostinfo::NodeStatusRequest.data()),
        vantor::hostinfo::NodeStatusRequest.size());
    return QTest::qWaitFor(
        [&] {
            socket.writeDatagram(request, QHostAddress(address), 137);
            return socket.waitForReadyRead(500);
        },
        15000);
}

TEST(RepeatableResults, TwentyRunsOverSlowNamesGiveTheSameTextWithEveryName) {
    vantor::test::Lab lab;
    const auto& near = lab.AddHost();
    lab.Start(near, kSlowNameService);
    std::vector<std::string> far;
    for (int i = 0; i < 3; ++i) {
        far.push_back(lab.AddFarHost().address);
    }
    // Reverse names for the far hosts, 300 to 800 ms late.
    const vantor::test::DelayingDns dns("127.0.0.53", {{far[0], {"far-one.lab", 300ms}},
                                                       {far[1], {"far-two.lab", 550ms}},
                                                       {far[2], {"far-three.lab", 800ms}}});
    ASSERT_TRUE(dns.IsBound());
    const vantor::test::ScopedResolverFiles resolver(
        "127.0.0.1 localhost\n", "nameserver 127.0.0.53\noptions timeout:3 attempts:1\n");
    ASSERT_TRUE(NameServiceAnswers(QString::fromStdString(near.address)));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString settings = vantor::test::WriteOptionsFile(
        dir.filePath("options.ini"),
        {{"Only Scan IP", "0"}, {"Scan Port", "0"}, {"IP Timeout", "1000"}, {"Scan Thread", "4"}});
    QFile list(dir.filePath("hosts.lst"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(QStringLiteral("[IP List]\r\nCount=4\r\n1=%1\r\n2=%2\r\n3=%3\r\n4=%4\r\n")
                   .arg(QString::fromStdString(near.address), QString::fromStdString(far[0]),
                        QString::fromStdString(far[1]), QString::fromStdString(far[2]))
                   .toUtf8());
    list.close();

    const QString program = vantor::test::ProgramPath();
    const QStringList arguments{"--settings", settings, "--list", list.fileName()};
    const vantor::test::CliResult first = vantor::test::RunProgram(program, arguments);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    for (const char* name : {"SLOWGROUP", "SLOWPC", "52-54-00-12-34-56", "far-one.lab",
                             "far-two.lab", "far-three.lab"}) {
        EXPECT_TRUE(first.out.contains(name)) << name << " missing from\n"
                                              << first.out.toStdString();
    }
    for (int run = 2; run <= 20; ++run) {
        const vantor::test::CliResult again = vantor::test::RunProgram(program, arguments);
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        ASSERT_EQ(again.out.toStdString(), first.out.toStdString()) << "run " << run;
    }
}

}  // namespace
