// The command line with its history on a real PostgreSQL server: a local
// history moved there by --import-history (each scan once, however often it
// runs), then listed and its devices read from the server by --history-db.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "history/Database.h"
#include "history/Saver.h"
#include "history/Snapshot.h"
#include "support/PostgresServer.h"
#include "support/QtPrinters.h"

namespace {

using vantor::test::CliResult;
using vantor::test::PostgresServer;
using vantor::test::RunInProcess;

vantor::history::ScanRecord LabScan(int round) {
    vantor::history::ScanRecord scan;
    scan.startedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + round * 60'000, Qt::UTC);
    scan.endedAt = scan.startedAt.addSecs(2);
    scan.targets = QStringLiteral("192.168.40.1-192.168.40.3");
    scan.targetKey = scan.targets;
    scan.settings = QStringLiteral("{}");
    scan.source = QStringLiteral("command line");
    for (int i = 1; i <= 3; ++i) {
        vantor::history::SavedHost host;
        host.address = 0xC0A82800u + static_cast<std::uint32_t>(i);
        host.answered = i <= round;  // one more answers each round
        host.answer = host.answered ? vantor::history::kAnswerEcho : vantor::history::kAnswerNone;
        host.mac = QStringLiteral("00-16-3E-00-28-0%1").arg(i);
        host.hwAddress =
            host.answered ? vantor::history::SavedHardwareAddress(host.mac) : QString();
        scan.hosts.push_back(host);
    }
    return scan;
}

QJsonObject JsonOf(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

TEST(HistoryServerCli, ImportTwiceGivesEachScanOnceAndTheServerListsThem) {
    PostgresServer server;
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("history.db"));
    {
        vantor::history::Saver saver(local);
        for (int round = 1; round <= 3; ++round) {
            ASSERT_TRUE(saver.Save(LabScan(round)).get().saved);
        }
        vantor::history::Database db(local);
        ASSERT_FALSE(
            db.EditDevices({{QStringLiteral("00-16-3E-00-28-01"),
                             {QStringLiteral("gateway"), QStringLiteral("rack 2"), true}}}));
    }
    const QString url = server.Url();
    const struct {
        int copied;
        int there;
    } runs[] = {{3, 0}, {0, 3}};
    for (const auto& run : runs) {
        const CliResult imported = RunInProcess({"--history-db", url, "--import-history", local});
        EXPECT_EQ(imported.exitCode, vantor::cli::kExitSuccess) << imported.err.constData();
        EXPECT_TRUE(
            imported.err.contains(QStringLiteral("%1 scans copied").arg(run.copied).toUtf8()))
            << imported.err.constData();
        EXPECT_TRUE(
            imported.err.contains(QStringLiteral("%1 already there").arg(run.there).toUtf8()))
            << imported.err.constData();
    }
    EXPECT_EQ(server.Sql(QStringLiteral("SELECT count(*) FROM scan")), QStringLiteral("3"));
    EXPECT_EQ(server.Sql(QStringLiteral("SELECT count(*) FROM host")), QStringLiteral("9"));
    // The counts compared when each scan was made came with it.
    EXPECT_EQ(server.Sql(QStringLiteral("SELECT string_agg(coalesce(new_count, -1)::text, ',' "
                                        "ORDER BY started_at) FROM scan")),
              QStringLiteral("-1,1,1"));

    const CliResult listed = RunInProcess({"--history-db", url, "--history", "--format", "json"});
    ASSERT_EQ(listed.exitCode, vantor::cli::kExitSuccess) << listed.err.constData();
    EXPECT_EQ(JsonOf(listed.out).value(QStringLiteral("scans")).toArray().size(), 3)
        << listed.out.constData();

    const CliResult devices = RunInProcess({"--history-db", url, "--devices", "--format", "json"});
    ASSERT_EQ(devices.exitCode, vantor::cli::kExitSuccess) << devices.err.constData();
    const QJsonArray list = JsonOf(devices.out).value(QStringLiteral("devices")).toArray();
    ASSERT_EQ(list.size(), 3) << devices.out.constData();
    bool labelled = false;
    for (const QJsonValue& value : list) {
        const QJsonObject device = value.toObject();
        if (device.value(QStringLiteral("mac")).toString() == QLatin1String("00-16-3E-00-28-01")) {
            labelled = device.value(QStringLiteral("label")).toString() == QLatin1String("gateway");
        }
    }
    EXPECT_TRUE(labelled) << devices.out.constData();
}

TEST(HistoryServerCli, ImportNeedsAFileAndAPlaceToGo) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.db"));
    const struct {
        QStringList arguments;
        const char* said;
    } cases[] = {
        {{"--import-history", missing}, "goes with --history-db"},
        {{"--history-db", "postgresql://127.0.0.1/h", "--import-history", missing},
         "no history file"},
        {{"--history-db", "postgresql://127.0.0.1/h", "--import-history", missing, "--devices"},
         "takes no --devices"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunInProcess(c.arguments);
        EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput) << c.said;
        EXPECT_TRUE(result.err.contains(c.said)) << result.err.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
}

}  // namespace
