// The history on a server reached over a lab link, through a connection kept
// open between saves, as the window's history thread keeps it. A link cut
// without a word (the cable pulled at the switch) makes a save give up within
// seconds instead of waiting the many minutes TCP takes to give up: the scan
// waits on this computer and goes over, once, when the link is mended.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "helpers/HistoryFixture.h"
#include "history/Saver.h"
#include "support/Lab.h"
#include "support/PostgresServer.h"

namespace vantor::history {
namespace {

using test::Lab;
using test::LabHost;
using test::MakeScan;
using test::PostgresServer;

TEST(ServerOverALink, SaveOverACutLinkWaitsHereAndGoesOverOnceMended) {
    Lab lab;
    PostgresServer server;
    const QString url = server.ServeTheLab();
    ASSERT_FALSE(url.isEmpty());
    const LabHost& site = lab.AddHost();
    QTemporaryDir dir;
    std::unique_ptr<Saver> saver;
    // Its thread, and so its connection, in the site's namespace.
    test::RunInNamespaceOf(site, [&] {
        saver = std::make_unique<Saver>(url, QStringLiteral("branch"),
                                        dir.filePath(QStringLiteral("local.db")));
    });
    const QString targets = QStringLiteral("192.168.30.0/24");
    const SaveOutcome first = saver->Save(MakeScan(targets, {{"192.168.30.1", true}})).get();
    ASSERT_TRUE(first.saved) << qPrintable(first.message);
    ASSERT_FALSE(first.keptLocally) << qPrintable(first.message);

    lab.CutLink(site);
    auto saving = saver->Save(MakeScan(targets, {{"192.168.30.2", true}}));
    const bool ended = saving.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    lab.MendLink(site);  // a save still waiting ends once the link is back
    ASSERT_TRUE(ended) << "the save waited on the cut link for a minute";
    const SaveOutcome cut = saving.get();
    EXPECT_TRUE(cut.saved);
    EXPECT_TRUE(cut.keptLocally);
    EXPECT_TRUE(cut.message.contains(QLatin1String("could not be reached")))
        << qPrintable(cut.message);

    const SendOutcome sent = saver->SendWaiting().get();
    EXPECT_FALSE(sent.fault) << qPrintable(sent.fault.text);
    EXPECT_EQ(sent.sent, 1);
    EXPECT_EQ(server.Sql(QStringLiteral("SELECT count(DISTINCT uid) || ' ' || count(*) FROM scan "
                                        "WHERE site = 'branch'")),
              QStringLiteral("2 2"));
}

}  // namespace
}  // namespace vantor::history
