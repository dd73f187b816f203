// How a row answered, and its vendor, as the history keeps them: a host that
// answered ARP only counts as answered, with its own kind.

#include <gtest/gtest.h>

#include "app/ResultModel.h"
#include "history/Snapshot.h"

namespace engine = vantor::engine;

namespace {

TEST(HistoryAnswerKinds, EchoArpAndNoneWithTheVendor) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.1", engine::kMarkReplied);
    rows.AddResultRow("10.0.0.2", engine::kMarkArpOnly);
    rows.AddResultRow("10.0.0.3", engine::kMarkNoReply);
    rows.SetCell(1, engine::kColumnVendor, "VMware, Inc.");
    const auto hosts = vantor::history::HostsOf(rows);
    ASSERT_EQ(hosts.size(), 3u);
    const struct {
        bool answered;
        const char* answer;
        const char* vendor;
    } expected[] = {{true, "echo", ""}, {true, "arp", "VMware, Inc."}, {false, "none", ""}};
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        EXPECT_EQ(hosts[i].answered, expected[i].answered) << i;
        EXPECT_EQ(hosts[i].answer, expected[i].answer) << i;
        EXPECT_EQ(hosts[i].vendor, expected[i].vendor) << i;
    }
}

}  // namespace
