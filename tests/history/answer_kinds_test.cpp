// How a row answered, its vendor and its hardware address, as the history
// keeps them: a host that answered ARP only counts as answered, with its own
// kind; only an address that names one host is kept.

#include <gtest/gtest.h>

#include "app/ResultModel.h"
#include "history/Snapshot.h"
#include "support/QtPrinters.h"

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

TEST(HistoryAnswerKinds, HardwareAddressOnlyWhereTheMacCellNamesOneHost) {
    const struct {
        const char* cell;
        const char* saved;
    } cases[] = {
        {"00-0C-29-AB-CD-EF", "00-0C-29-AB-CD-EF"},
        {" 00-0c-29-ab-cd-ef ", "00-0C-29-AB-CD-EF"},
        {"02-00-5E-10-00-0B", "02-00-5E-10-00-0B"},  // locally administered, still one host
        {"00-00-00-00-00-00", ""},                   // what Samba reports
        {"01-00-5E-00-00-FB", ""},                   // multicast
        {"FF-FF-FF-FF-FF-FF", ""},
        {"N/A", ""},
        {"N/S", ""},
        {"", ""},
    };
    vantor::app::ResultModel rows;
    for (const auto& c : cases) {
        const int row = rows.AddResultRow(QStringLiteral("10.0.0.%1").arg(rows.RowCount() + 1),
                                          engine::kMarkReplied);
        rows.SetCell(row, engine::kColumnMac, QString::fromLatin1(c.cell));
    }
    const auto hosts = vantor::history::HostsOf(rows);
    ASSERT_EQ(hosts.size(), std::size(cases));
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        EXPECT_EQ(hosts[i].hwAddress, QString::fromLatin1(cases[i].saved)) << cases[i].cell;
        EXPECT_EQ(hosts[i].mac, QString::fromLatin1(cases[i].cell)) << "the cell as shown";
    }
}

}  // namespace
