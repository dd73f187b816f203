#include "support/Lab.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "icmp/Icmp.h"
#include "icmp/SocketIcmp.h"

namespace vantor::test {
namespace {

int EchoCount(const std::string& address, int timeoutMs = 1000) {
    icmp::TICMP icmp(icmp::MakeSocketIcmpLoader(icmp::SocketKind::Datagram));
    icmp.SetTimeout(timeoutMs);
    icmp.SetAddress(QString::fromStdString(address));
    const int count = icmp.SendEcho();
    if (count == 1) {
        EXPECT_EQ(icmp.LastReply().address, inet_addr(address.c_str())) << address;
    }
    return count;
}

TEST(Lab, HostsAnswerFromTheirOwnNamespaces) {
    Lab lab;
    const LabHost& one = lab.AddHost();
    const LabHost& two = lab.AddHost();
    EXPECT_NE(one.address, two.address);
    EXPECT_EQ(EchoCount(one.address), 1);
    EXPECT_EQ(EchoCount(two.address), 1);

    std::string output;
    RunOrThrow("ip -4 -o addr show dev " + lab.ScannerInterface() +
               " | grep -q 'inet 10.200.0.1/24'");
    EXPECT_EQ(lab.Run(two, "ip -4 -o addr show dev lab0", &output), 0);
    EXPECT_NE(output.find(two.address + "/24"), std::string::npos) << output;
    EXPECT_EQ(lab.Run(one, "exit 3"), 3);

    const LabHost& far = lab.AddFarHost();
    EXPECT_EQ(EchoCount(far.address), 1);
}

TEST(Lab, AllAnsweringBlockAnswersEveryAddressAndSilentBlockNone) {
    Lab lab;
    lab.AllAnsweringHost();
    for (const char* address : {"10.210.0.1", "10.210.77.5", "10.210.255.254"}) {
        EXPECT_EQ(EchoCount(address), 1) << address;
    }
    EXPECT_EQ(EchoCount(Lab::SilentAddress(3), 200), 0);
}

TEST(Lab, StopsWhatItStartedInAHostBeforeRemovingIt) {
    pid_t started = 0;
    std::string netns;
    {
        Lab lab;
        const LabHost& host = lab.AddHost();
        netns = host.netns;
        // Deaf to SIGTERM once the marker exists: only the SIGKILL ends it.
        const std::string marker = "/tmp/vantor-lab-test-" + std::to_string(getpid());
        started = lab.Start(host, "trap '' TERM; : > " + marker + "; sleep 60 & wait");
        for (int i = 0; i < 500 && access(marker.c_str(), F_OK) != 0; ++i) {
            usleep(10000);
        }
        EXPECT_EQ(unlink(marker.c_str()), 0);
        EXPECT_EQ(kill(started, 0), 0);
    }
    EXPECT_EQ(kill(started, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_NE(std::system(("ip netns list | grep -qx '" + netns + ".*'").c_str()), 0)
        << netns << " still exists";
}

TEST(Lab, WithoutIpCommandsItFailsInsteadOfPassingSilently) {
    const std::string path = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    std::optional<std::string> failure;
    try {
        Lab lab;
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("ip netns"), std::string::npos) << *failure;
}

}  // namespace
}  // namespace vantor::test
