#include "icmp/Icmp.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "icmp/EchoPacket.h"
#include "icmp/IcmpStatus.h"
#include "icmp/SocketIcmp.h"
#include "support/Capabilities.h"
#include "support/Lab.h"

namespace vantor::icmp {
namespace {

using namespace std::chrono_literals;
using test::Lab;
using test::ScopedResolverFiles;
using ::testing::ElementsAre;

std::string KindName(const ::testing::TestParamInfo<SocketKind>& info) {
    return info.param == SocketKind::Raw ? "Raw" : "Datagram";
}

// Records what a requester reports, in order.
struct Recorder {
    std::vector<std::string> events;

    void Attach(TICMP& icmp) {
        icmp.OnDisplay = [this](TICMP&, const QString& text) {
            events.push_back("display: " + text.toStdString());
        };
        icmp.OnEchoRequest = [this](TICMP&) { events.push_back("request"); };
        icmp.OnEchoReply = [this](TICMP&, int count) {
            events.push_back("reply " + std::to_string(count));
        };
    }
};

class EchoOverSocket : public ::testing::TestWithParam<SocketKind> {
protected:
    std::unique_ptr<TICMP> MakeRequester() {
        return std::make_unique<TICMP>(MakeSocketIcmpLoader(GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Kinds, EchoOverSocket,
                         ::testing::Values(SocketKind::Datagram, SocketKind::Raw), KindName);

TEST_P(EchoOverSocket, LoopbackEchoIsAnsweredFromTheAddressAsked) {
    auto icmp = MakeRequester();
    Recorder recorder;
    recorder.Attach(*icmp);
    for (const char* address : {"127.0.0.1", "127.3.4.5"}) {
        recorder.events.clear();
        icmp->SetAddress(address);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(icmp->SendEcho(), 1) << address;
        const auto elapsed =
            std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_THAT(recorder.events, ElementsAre("request", "reply 1"));
        const EchoReply& reply = icmp->LastReply();
        EXPECT_EQ(reply.address, inet_addr(address));
        EXPECT_EQ(reply.status, 0u);
        EXPECT_EQ(reply.dataSize, 56);
        EXPECT_EQ(reply.options.ttl, 64);
        // Whole milliseconds, and no more than the echo took as the test saw it.
        EXPECT_LE(std::chrono::milliseconds(reply.roundTripTime), elapsed);
        EXPECT_EQ(icmp->LastErrorCode(), 0);
        EXPECT_EQ(icmp->ResolvedIP().toStdString(), address);
        EXPECT_EQ(icmp->ResolvedName().toStdString(), address);
        EXPECT_TRUE(icmp->IsResolved());
    }
}

// Reads the echo requests that cross loopback, as the target sees them.
class RequestCapture {
public:
    RequestCapture() : socket_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {
        const int size = 1 << 20;
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~RequestCapture() { close(socket_); }

    // Data of the next echo request to destination.
    std::optional<std::string> NextRequestData(std::uint32_t destination) {
        std::vector<std::uint8_t> buffer(70000);
        pollfd watch{socket_, POLLIN, 0};
        while (poll(&watch, 1, 1000) > 0) {
            const ssize_t length = recv(socket_, buffer.data(), buffer.size(), 0);
            if (length < 28) {
                continue;
            }
            const std::size_t ihl = (buffer[0] & 0x0F) * 4u;
            std::uint32_t to = 0;
            std::memcpy(&to, &buffer[16], 4);
            if (to == destination && buffer[ihl] == kIcmpEchoRequest) {
                return std::string(buffer.begin() + static_cast<long>(ihl) + 8,
                                   buffer.begin() + length);
            }
        }
        return std::nullopt;
    }

private:
    int socket_;
};

TEST_P(EchoOverSocket, SendsTheFixedTextCutOrPaddedToSize) {
    auto icmp = MakeRequester();
    icmp->SetAddress("127.0.0.9");
    const std::string text(kEchoText);
    const struct {
        int size;
        std::string data;
    } cases[] = {
        {56, text + std::string(11, ' ')},
        {10, text.substr(0, 10)},
        {0, ""},
        {kMaxEchoDataSize, text + std::string(kMaxEchoDataSize - 45, ' ')},
    };
    for (const auto& c : cases) {
        RequestCapture capture;
        icmp->SetSize(c.size);
        ASSERT_EQ(icmp->SendEcho(), 1) << "size " << c.size;
        EXPECT_EQ(capture.NextRequestData(inet_addr("127.0.0.9")), c.data) << "size " << c.size;
        EXPECT_EQ(icmp->LastReply().dataSize, c.size);
        EXPECT_EQ(icmp->LastReplyData().toStdString(), c.data);
    }
}

TEST_P(EchoOverSocket, SizeOrTtlThatIpCannotCarryFailsWithoutSending) {
    auto icmp = MakeRequester();
    Recorder recorder;
    recorder.Attach(*icmp);
    icmp->SetAddress("127.0.0.1");
    const struct {
        int size, ttl;
    } cases[] = {{-1, 64}, {kMaxEchoDataSize + 1, 64}, {56, 0}, {56, 256}};
    for (const auto& c : cases) {
        recorder.events.clear();
        icmp->SetSize(c.size);
        icmp->SetTTL(c.ttl);
        EXPECT_EQ(icmp->SendEcho(), 0) << c.size << "/" << c.ttl;
        EXPECT_EQ(icmp->LastErrorCode(), kIpGeneralFailure);
        EXPECT_THAT(recorder.events, ElementsAre("request", "reply 0"));
    }
    icmp->SetSize(56);
    icmp->SetTTL(257);  // low 8 bits: 1, enough for loopback
    EXPECT_EQ(icmp->SendEcho(), 1);
}

constexpr const char* kNoNameServer = "nameserver 127.0.0.53\noptions timeout:1 attempts:1\n";

TEST(TICMP, HostNameResolvesOnceUntilTheAddressTextChanges) {
    ScopedResolverFiles files("127.0.0.7 labhost.example labhost\n", kNoNameServer);
    TICMP icmp(MakeSocketIcmpLoader(SocketKind::Datagram));
    icmp.SetAddress("labhost");
    ASSERT_EQ(icmp.SendEcho(), 1);
    EXPECT_EQ(icmp.ResolvedIP(), "127.0.0.7");
    EXPECT_EQ(icmp.ResolvedName(), "labhost.example");
    EXPECT_EQ(icmp.LastReply().address, inet_addr("127.0.0.7"));

    files.RewriteHosts("127.0.0.8 labhost.example labhost\n");
    icmp.SetAddress("labhost");
    EXPECT_TRUE(icmp.IsResolved());
    ASSERT_EQ(icmp.SendEcho(), 1);
    EXPECT_EQ(icmp.LastReply().address, inet_addr("127.0.0.7")) << "resolved again";

    icmp.SetAddress("LABHOST");  // another text, the same name
    EXPECT_FALSE(icmp.IsResolved());
    ASSERT_EQ(icmp.SendEcho(), 1);
    EXPECT_EQ(icmp.ResolvedIP(), "127.0.0.8");
    EXPECT_EQ(icmp.LastReply().address, inet_addr("127.0.0.8"));
}

TEST(TICMP, UnresolvableNameReportsBothTextsAndSendsNothing) {
    ScopedResolverFiles files("127.0.0.1 localhost\n", kNoNameServer);
    TICMP icmp(MakeSocketIcmpLoader(SocketKind::Datagram));
    Recorder recorder;
    recorder.Attach(icmp);
    icmp.SetAddress("nosuch.invalid");
    for (int attempt = 0; attempt < 2; ++attempt) {  // the next echo tries again
        recorder.events.clear();
        EXPECT_EQ(icmp.SendEcho(), 0);
        EXPECT_THAT(recorder.events, ElementsAre("display: Unable to resolve nosuch.invalid",
                                                 "display: Invalid host address"));
        EXPECT_EQ(icmp.LastErrorCode(), kIpBadDestination);
        EXPECT_FALSE(icmp.IsResolved());
        EXPECT_EQ(icmp.TargetAddr(), net::kInaddrNone);
    }
}

// A library whose parts fail on request, counting what the requester asks.
struct FakeLibraryState {
    bool startFails = false;
    bool loadFails = false;
    std::string missingEntry;
    bool createFails = false;
    EchoResult scripted;
    int starts = 0, stops = 0, creates = 0, closes = 0;
    std::vector<std::string> entriesLookedUp;
};

class FakeLibrary : public IcmpProvider {
public:
    explicit FakeLibrary(FakeLibraryState& state) : state_(state) {}
    bool HasEntry(std::string_view name) const override {
        state_.entriesLookedUp.emplace_back(name);
        return name != state_.missingEntry;
    }
    EchoHandle CreateFile() override {
        ++state_.creates;
        return state_.createFails ? kInvalidEchoHandle : 42;
    }
    void CloseHandle(EchoHandle handle) override {
        EXPECT_EQ(handle, 42);
        ++state_.closes;
    }
    std::uint32_t SendEcho(EchoHandle, const EchoRequest&, EchoResult& result) override {
        result = state_.scripted;
        return result.count;
    }

private:
    FakeLibraryState& state_;
};

class FakeLoader : public IcmpLoader {
public:
    explicit FakeLoader(FakeLibraryState& state) : state_(state) {}
    bool StartSockets() override {
        ++state_.starts;
        return !state_.startFails;
    }
    void StopSockets() override { ++state_.stops; }
    std::unique_ptr<IcmpProvider> Load() override {
        return state_.loadFails ? nullptr : std::make_unique<FakeLibrary>(state_);
    }

private:
    FakeLibraryState& state_;
};

TEST(TICMP, StartUpFailuresRaiseTheirTextAndReleaseWhatWasObtained) {
    const struct {
        void (*arrange)(FakeLibraryState&);
        const char* text;
        int stops;
    } cases[] = {
        {[](FakeLibraryState& s) { s.startFails = true; }, "Error initialising Winsock", 0},
        {[](FakeLibraryState& s) { s.loadFails = true; }, "Unable to register icmp.dll", 1},
        {[](FakeLibraryState& s) { s.missingEntry = "IcmpCreateFile"; },
         "Error loading dll functions", 1},
        {[](FakeLibraryState& s) { s.missingEntry = "IcmpSendEcho"; },
         "Error loading dll functions", 1},
        {[](FakeLibraryState& s) { s.createFails = true; }, "Unable to get ping handle", 1},
    };
    for (const auto& c : cases) {
        FakeLibraryState state;
        c.arrange(state);
        try {
            TICMP icmp(std::make_shared<FakeLoader>(state));
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const TICMPException& failure) {
            EXPECT_STREQ(failure.what(), c.text);
            EXPECT_EQ(failure.Message(), c.text);
        }
        EXPECT_EQ(state.stops, c.stops) << c.text;
        EXPECT_EQ(state.closes, 0) << c.text;
        if (!state.missingEntry.empty()) {
            EXPECT_THAT(state.entriesLookedUp,
                        ElementsAre("IcmpCreateFile", "IcmpCloseHandle", "IcmpSendEcho"));
            EXPECT_EQ(state.creates, 0);
        }
    }
}

TEST(TICMP, ScopedLoaderServesNewRequestersAndAnyAnswerCounts) {
    FakeLibraryState state;
    state.scripted.count = 1;
    state.scripted.lastError = kIpDestHostUnreachable;
    state.scripted.reply.address = inet_addr("10.0.0.1");
    state.scripted.reply.status = kIpDestHostUnreachable;
    {
        ScopedIcmpLoader scoped(std::make_shared<FakeLoader>(state));
        TICMP icmp;
        icmp.SetAddress("10.9.9.9");
        EXPECT_EQ(icmp.SendEcho(), 1) << "a non-success status still counts";
        EXPECT_EQ(icmp.LastErrorCode(), kIpDestHostUnreachable);
        EXPECT_EQ(icmp.LastReply(), state.scripted.reply);
    }
    EXPECT_EQ(state.starts, 1);
    EXPECT_EQ(state.creates, 1);
    EXPECT_EQ(state.closes, 1);
    EXPECT_EQ(state.stops, 1);
}

void SetPingGroupRange(const char* range) {
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << range;
}

TEST(TICMP, NoUsableIcmpSocketGivesNoPingHandle) {
    SetPingGroupRange("1 0");
    std::string datagramOnly, automatic;
    std::thread withoutRaw([&] {
        const auto attempt = [](SocketKind kind) {
            try {
                TICMP icmp(MakeSocketIcmpLoader(kind));
                return std::string("made");
            } catch (const TICMPException& failure) {
                return std::string(failure.what());
            }
        };
        datagramOnly = attempt(SocketKind::Datagram);
        if (vantor::test::SetEffectiveCapability(CAP_NET_RAW, false)) {
            automatic = attempt(SocketKind::Automatic);
            vantor::test::SetEffectiveCapability(CAP_NET_RAW, true);
        }
    });
    withoutRaw.join();
    SetPingGroupRange("0 2147483647");
    EXPECT_EQ(datagramOnly, "Unable to get ping handle");
    EXPECT_EQ(automatic, "Unable to get ping handle");

    const QString advice = IcmpPermissionAdvice("/opt/vantor/vantor-ipscan");
    EXPECT_TRUE(advice.contains("sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""));
    EXPECT_TRUE(advice.contains("setcap cap_net_raw+ep /opt/vantor/vantor-ipscan"));
}

TEST(TICMP, AutomaticKindFallsBackToRawWhenDatagramIsRefused) {
    SetPingGroupRange("1 0");
    TICMP icmp(MakeSocketIcmpLoader(SocketKind::Automatic));
    SetPingGroupRange("0 2147483647");
    icmp.SetAddress("127.0.0.1");
    EXPECT_EQ(icmp.SendEcho(), 1);
}

// Echoes through the lab: a router, silent and unreachable blocks, a host
// that answers late.
class LabEcho : public EchoOverSocket {
protected:
    Lab lab;
};

INSTANTIATE_TEST_SUITE_P(Kinds, LabEcho, ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         KindName);

TEST_P(LabEcho, TtlOfOneExpiresAtTheRouter) {
    const auto& far = lab.AddFarHost();
    auto icmp = MakeRequester();
    icmp->SetAddress(QString::fromStdString(far.address));
    icmp->SetTimeout(2000);
    icmp->SetTTL(1);
    EXPECT_EQ(icmp->SendEcho(), 1);
    EXPECT_EQ(icmp->LastReply().status, static_cast<std::uint32_t>(kIpTtlExpiredTransit));
    EXPECT_EQ(icmp->LastReply().address, inet_addr(Lab::kRouterAddress));
    EXPECT_EQ(icmp->LastErrorCode(), kIpTtlExpiredTransit);

    icmp->SetTTL(64);
    EXPECT_EQ(icmp->SendEcho(), 1);
    EXPECT_EQ(icmp->LastReply().status, 0u);
    EXPECT_EQ(icmp->LastReply().address, inet_addr(far.address.c_str()));
    EXPECT_EQ(icmp->LastReply().options.ttl, 63) << "one hop through the router";
}

TEST_P(LabEcho, SilentAddressTimesOutAfterTheTimeout) {
    auto icmp = MakeRequester();
    icmp->SetAddress(QString::fromStdString(Lab::SilentAddress(7)));
    icmp->SetTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(icmp->SendEcho(), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(icmp->LastErrorCode(), kIpReqTimedOut);
    EXPECT_EQ(icmp->LastReply().status, static_cast<std::uint32_t>(kIpReqTimedOut));
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 2 * 300ms);  // one echo: a second try would wait out another time-out
}

TEST_P(LabEcho, UnreachableDestinationCountsAsOneReplyWithItsStatus) {
    auto icmp = MakeRequester();
    icmp->SetAddress(QString::fromStdString(lab.UnreachableAddress(5)));
    icmp->SetTimeout(2000);
    EXPECT_EQ(icmp->SendEcho(), 1);
    EXPECT_EQ(icmp->LastReply().status, static_cast<std::uint32_t>(kIpDestHostUnreachable));
    EXPECT_EQ(icmp->LastReply().address, inet_addr(Lab::kRouterAddress));
    EXPECT_EQ(icmp->LastErrorCode(), kIpDestHostUnreachable);
}

TEST_P(LabEcho, DontFragmentFlagRefusesWhatTheLinkCannotCarry) {
    const auto& host = lab.AddHost();
    auto icmp = MakeRequester();
    icmp->SetAddress(QString::fromStdString(host.address));
    icmp->SetSize(3000);  // above the link's 1500 bytes
    icmp->SetFlags(kIpFlagDontFragment);
    EXPECT_EQ(icmp->SendEcho(), 0);
    EXPECT_EQ(icmp->LastErrorCode(), kIpPacketTooBig);
    icmp->SetFlags(0);
    EXPECT_EQ(icmp->SendEcho(), 1);
    EXPECT_EQ(icmp->LastReply().dataSize, 3000);
}

TEST_P(LabEcho, LateReplyToAnEarlierEchoIsNotTakenForTheCurrentOne) {
    const auto& slow = lab.AddDelayedHost(150ms);
    auto icmp = MakeRequester();
    icmp->SetAddress(QString::fromStdString(slow.address));
    icmp->SetTimeout(100);
    // The first reply arrives while the second echo waits, the second one's
    // while the third waits.
    EXPECT_EQ(icmp->SendEcho(), 0);
    EXPECT_EQ(icmp->SendEcho(), 0);
    EXPECT_EQ(icmp->LastErrorCode(), kIpReqTimedOut);
    icmp->SetTimeout(2000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(icmp->SendEcho(), 1);
    const auto elapsed =
        std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(icmp->LastReply().roundTripTime, 140u);
    EXPECT_LE(std::chrono::milliseconds(icmp->LastReply().roundTripTime), elapsed);
}

}  // namespace
}  // namespace vantor::icmp
