#include "icmp/Ping.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <chrono>
#include <thread>

#include "icmp/IcmpStatus.h"
#include "icmp/SocketIcmp.h"
#include "icmp/helpers/FakeDnsServer.h"
#include "support/Lab.h"

namespace vantor::icmp {
namespace {

using namespace std::chrono_literals;
using test::FakeDnsServer;
using test::ScopedResolverFiles;
using ::testing::ElementsAre;

TEST(TPing, StartsWithTheRequesterDefaultsAndForwardsItsProperties) {
    TPing ping;
    EXPECT_EQ(ping.Size(), 56);
    EXPECT_EQ(ping.Timeout(), 4000);
    EXPECT_EQ(ping.TTL(), 64);
    EXPECT_EQ(ping.Flags(), 0);
    EXPECT_EQ(ping.Address(), "");
    EXPECT_EQ(ping.LookupResult(), "");
    EXPECT_EQ(ping.LookupHandle(), 0u);

    ping.SetTimeout(250);
    ping.setProperty("TTL", 5);
    ping.setProperty("Address", "127.0.0.2");
    ping.SetSize(8);
    ping.SetFlags(2);
    EXPECT_EQ(ping.Icmp().Timeout(), 250);
    EXPECT_EQ(ping.Icmp().TTL(), 5);
    EXPECT_EQ(ping.Icmp().Address(), "127.0.0.2");
    EXPECT_EQ(ping.Icmp().Size(), 8);
    EXPECT_EQ(ping.Icmp().Flags(), 2);
    EXPECT_EQ(ping.property("Timeout").toInt(), 250);
}

TEST(TPing, RelaysTheRequesterNotificationsWithItselfAsSender) {
    ScopedResolverFiles files("127.0.0.1 localhost\n", FakeDnsServer::kResolvConf);
    TPing ping;
    ping.SetAddress("127.0.0.1");
    EXPECT_EQ(ping.SendEcho(), 1) << "no events bound";

    std::vector<std::string> events;
    ping.OnEchoRequest = [&](TPing& sender, TICMP& icmp) {
        EXPECT_EQ(&sender, &ping);
        EXPECT_EQ(&icmp, &ping.Icmp());
        events.push_back("request");
    };
    ping.OnEchoReply = [&](TPing& sender, TICMP& icmp, int count) {
        EXPECT_EQ(&sender, &ping);
        EXPECT_EQ(icmp.LastReply().address, inet_addr("127.0.0.1"));
        events.push_back("reply " + std::to_string(count));
    };
    ping.OnDisplay = [&](TPing& sender, TICMP& icmp, const QString& text) {
        EXPECT_EQ(&sender, &ping);
        EXPECT_EQ(&icmp, &ping.Icmp());
        events.push_back(text.toStdString());
    };
    EXPECT_EQ(ping.SendEcho(), 1);
    EXPECT_THAT(events, ElementsAre("request", "reply 1"));

    FakeDnsServer dns;
    events.clear();
    ping.SetAddress("nosuch.lab");
    std::thread answer([&] {
        if (auto query = dns.NextQuery(5s)) {
            dns.AnswerNoSuchName(*query);
        }
    });
    EXPECT_EQ(ping.SendEcho(), 0);
    answer.join();
    EXPECT_THAT(events, ElementsAre("Unable to resolve nosuch.lab", "Invalid host address"));
}

class RefusingLoader : public IcmpLoader {
public:
    std::unique_ptr<IcmpProvider> Load() override { return nullptr; }
};

TEST(TPing, RequesterStartUpFailureMakesNoComponent) {
    ScopedIcmpLoader scoped(std::make_shared<RefusingLoader>());
    QObject owner;
    EXPECT_THROW(
        {
            try {
                new TPing(&owner);
            } catch (const TICMPException& failure) {
                EXPECT_STREQ(failure.what(), "Unable to register icmp.dll");
                throw;
            }
        },
        TICMPException);
    EXPECT_TRUE(owner.children().isEmpty());
}

// A component under test with a name server that answers on command.
class PingLookup : public ::testing::Test {
protected:
    PingLookup() : files_("127.0.0.1 localhost\n", FakeDnsServer::kResolvConf) {
        ping_ = std::make_unique<TPing>();
        ping_->OnDnsLookupDone = [this](TPing& sender, std::uint16_t error) {
            EXPECT_EQ(QThread::currentThread(), sender.thread());
            done_.push_back(error);
            results_.push_back(sender.LookupResult().toStdString());
        };
    }

    FakeDnsServer::Query NextQuery(const std::string& name) {
        auto query = dns_.NextQuery(5s);
        EXPECT_TRUE(query) << "no query for " << name;
        EXPECT_EQ(query ? query->name : "", name);
        return query.value_or(FakeDnsServer::Query{});
    }

    bool WaitForEvents(std::size_t count) {
        return QTest::qWaitFor([&] { return done_.size() >= count; }, 5000);
    }

    // Waits, without dispatching anything, until `count` lookups of the
    // component have queued their completion.
    static bool WaitForQueued(const TPing& ping, std::uint64_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ping.LookupsDelivered() < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Until `count` completions are queued, then dispatches them.
    static bool DispatchQueued(const TPing& ping, std::uint64_t count) {
        const bool queued = WaitForQueued(ping, count);
        QCoreApplication::sendPostedEvents();
        return queued;
    }

    ScopedResolverFiles files_;
    FakeDnsServer dns_;
    std::unique_ptr<TPing> ping_;
    std::vector<std::uint16_t> done_;
    std::vector<std::string> results_;
};

TEST_F(PingLookup, DottedAddressCompletesBeforeLookupHostReturns) {
    ping_->LookupHost("10.1.2.3");
    EXPECT_THAT(done_, ElementsAre(0));
    EXPECT_THAT(results_, ElementsAre("10.1.2.3"));
    EXPECT_EQ(ping_->LookupHandle(), 0u);
}

TEST_F(PingLookup, NameCompletesOnTheComponentsThread) {
    ping_->LookupHost("host.lab");
    EXPECT_NE(ping_->LookupHandle(), 0u);
    dns_.AnswerAddress(NextQuery("host.lab"), "10.9.8.7");
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_THAT(done_, ElementsAre(0));
    EXPECT_EQ(ping_->LookupResult(), "10.9.8.7");
    EXPECT_EQ(ping_->LookupHandle(), 0u);
}

TEST_F(PingLookup, AbortFiresInterruptedOnceAndTheLateCompletionIsIgnored) {
    ping_->LookupHost("slow.lab");
    const auto query = NextQuery("slow.lab");
    ping_->AbortLookup();
    EXPECT_THAT(done_, ElementsAre(kLookupAborted));
    EXPECT_EQ(ping_->LookupHandle(), 0u);
    ping_->AbortLookup();  // nothing pending: nothing happens
    dns_.AnswerAddress(query, "10.0.0.9");
    ASSERT_TRUE(DispatchQueued(*ping_, 1));
    EXPECT_THAT(done_, ElementsAre(kLookupAborted));
    EXPECT_EQ(ping_->LookupResult(), "");
}

TEST_F(PingLookup, SecondLookupSilentlyReplacesTheFirst) {
    ping_->LookupHost("first.lab");
    const auto first = NextQuery("first.lab");
    ping_->LookupHost("second.lab");
    const auto second = NextQuery("second.lab");
    dns_.AnswerAddress(first, "10.0.0.1");
    ASSERT_TRUE(DispatchQueued(*ping_, 1));
    EXPECT_TRUE(done_.empty());
    dns_.AnswerAddress(second, "10.0.0.2");
    ASSERT_TRUE(DispatchQueued(*ping_, 2));
    EXPECT_THAT(done_, ElementsAre(0));
    EXPECT_EQ(ping_->LookupResult(), "10.0.0.2");
}

TEST_F(PingLookup, FailedLookupReportsItsErrorAndLeavesNoResult) {
    ping_->LookupHost("10.1.1.1");
    ping_->LookupHost("missing.lab");
    EXPECT_EQ(ping_->LookupResult(), "");
    dns_.AnswerNoSuchName(NextQuery("missing.lab"));
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_THAT(done_, ElementsAre(0, net::kHostNotFound));
    EXPECT_THAT(results_, ElementsAre("10.1.1.1", ""));
}

TEST_F(PingLookup, AbortAfterTheLookupFinishedFailsAndTheResultStillArrives) {
    ping_->LookupHost("done.lab");
    dns_.AnswerAddress(NextQuery("done.lab"), "10.0.0.3");
    ASSERT_TRUE(WaitForQueued(*ping_, 1));  // finished, completion not yet dispatched
    const auto handle = ping_->LookupHandle();
    try {
        ping_->AbortLookup();
        ADD_FAILURE() << "the finished lookup was cancelled";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "WSACancelAsyncRequest failed, error #114");
    }
    EXPECT_EQ(ping_->LookupHandle(), handle);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_THAT(done_, ElementsAre(0));
    EXPECT_EQ(ping_->LookupResult(), "10.0.0.3");
}

TEST_F(PingLookup, FreeingTheComponentEndsItsLookupWithoutLaterEvents) {
    ping_->LookupHost("pending.lab");
    const auto pending = NextQuery("pending.lab");
    ping_.reset();
    EXPECT_THAT(done_, ElementsAre(kLookupAborted));
    dns_.AnswerAddress(pending, "10.0.0.4");

    // Freed after its lookup finished but before the completion was
    // dispatched: the destructor cannot cancel it and must not throw.
    ping_ = std::make_unique<TPing>();
    std::vector<std::uint16_t> later;
    ping_->OnDnsLookupDone = [&](TPing&, std::uint16_t error) { later.push_back(error); };
    ping_->LookupHost("finished.lab");
    dns_.AnswerAddress(NextQuery("finished.lab"), "10.0.0.5");
    ASSERT_TRUE(WaitForQueued(*ping_, 1));
    ping_.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(later.empty());
    EXPECT_THAT(done_, ElementsAre(kLookupAborted));
}

}  // namespace
}  // namespace vantor::icmp
