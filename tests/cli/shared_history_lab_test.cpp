// Two scanners in two lab namespaces, each scanning its own lab hosts and
// saving into one PostgreSQL server that both reach through their default
// route. One is cut off from the server for a while (its route removed; its
// own hosts stay in reach): its scans wait on its computer and go over once
// the route is back. In the end every scan is on the server exactly once,
// listed by site by --history and in the window's history dialog.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "app/HistoryListModel.h"
#include "app/ui/HistoryDialog.h"
#include "app/ui/MainWindow.h"
#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "history/Database.h"
#include "settings/Global.h"
#include "support/Lab.h"
#include "support/PostgresServer.h"
#include "support/QtPrinters.h"

namespace {

using vantor::test::CliResult;
using vantor::test::Lab;
using vantor::test::LabHost;
using vantor::test::PostgresServer;
using vantor::test::RunOrThrow;
using vantor::test::RunProgram;

// A scanner: a lab namespace with a data folder of its own, where its scans
// wait while the server is out of reach.
struct Scanner {
    explicit Scanner(QString name) : site(std::move(name)) {}

    QString site;
    const LabHost* host = nullptr;
    QString targets;  // its own lab hosts
    QTemporaryDir dataHome;

    [[nodiscard]] QString LocalCopy() const {
        return dataHome.filePath(QStringLiteral("vantor-ipscan/history.db"));
    }

    CliResult Run(const QStringList& arguments, const QString& url) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        return RunProgram(
            QStringLiteral("ip"),
            QStringList{QStringLiteral("netns"), QStringLiteral("exec"),
                        QString::fromStdString(host->netns), vantor::test::ProgramPath()} +
                arguments + QStringList{"--history-db", url, "--site", site},
            environment);
    }

    CliResult Scan(const QString& url) const {
        return Run({"--no-info", "-t", "500", "--format", "csv", targets}, url);
    }
};

QJsonArray ScansListed(const QStringList& arguments) {
    const CliResult listed = RunProgram(vantor::test::ProgramPath(),
                                        QStringList{"--history", "--format", "json"} + arguments);
    EXPECT_EQ(listed.exitCode, vantor::cli::kExitSuccess) << listed.err.constData();
    return QJsonDocument::fromJson(listed.out).object().value(QStringLiteral("scans")).toArray();
}

std::map<QString, int> ScansBySite(const QJsonArray& scans) {
    std::map<QString, int> bySite;
    for (const QJsonValue& scan : scans) {
        ++bySite[scan.toObject().value(QStringLiteral("site")).toString()];
    }
    return bySite;
}

TEST(SharedHistoryLab, ScannerCutOffForAWhileEndsWithEveryScanOnTheServerOnce) {
    Lab lab;
    PostgresServer server;
    const QString url = server.ServeTheLab();
    ASSERT_FALSE(url.isEmpty());

    Scanner north(QStringLiteral("north"));
    Scanner south(QStringLiteral("south"));
    north.host = &lab.AddHost();  // 10.200.0.10
    south.host = &lab.AddHost();  // 10.200.0.11
    for (Scanner* scanner : {&north, &south}) {
        const LabHost& first = lab.AddHost();
        const LabHost& second = lab.AddHost();
        ASSERT_TRUE(vantor::test::AnswersEcho(first.address) &&
                    vantor::test::AnswersEcho(second.address));
        scanner->targets = QString::fromStdString(first.address + "-" + second.address);
    }
    const auto scanBoth = [&](bool northCutOff) {
        for (const Scanner* scanner : {&north, &south}) {
            SCOPED_TRACE(qPrintable(scanner->site));
            const CliResult scan = scanner->Scan(url);
            // A scan kept locally is no failure.
            EXPECT_EQ(scan.exitCode, vantor::cli::kExitSuccess) << scan.err.constData();
            EXPECT_EQ(QString::fromUtf8(scan.out).count(QStringLiteral("10.200.0.")), 2)
                << scan.out.constData();
            const bool kept = scanner == &north && northCutOff;
            EXPECT_EQ(scan.err.contains("could not be reached"), kept) << scan.err.constData();
            EXPECT_EQ(scan.err.contains("kept on this computer"), kept) << scan.err.constData();
        }
    };
    const auto serverCount = [&](const QString& where) {
        return server.Sql(QStringLiteral("SELECT count(*) FROM scan WHERE %1").arg(where));
    };

    scanBoth(false);
    const std::string northNs = " -n " + north.host->netns + " ";
    RunOrThrow("ip" + northNs + "route del default");
    scanBoth(true);
    scanBoth(true);
    EXPECT_EQ(serverCount(QStringLiteral("site = 'north'")), QStringLiteral("1"));
    EXPECT_EQ(serverCount(QStringLiteral("site = 'south'")), QStringLiteral("3"));

    RunOrThrow("ip" + northNs + "route add default via " + Lab::kScannerAddress);
    const CliResult sync = north.Run({"--sync"}, url);
    EXPECT_EQ(sync.exitCode, vantor::cli::kExitSuccess) << sync.err.constData();
    EXPECT_TRUE(sync.err.contains("2 scan(s) sent")) << sync.err.constData();
    scanBoth(false);

    // Every scan once, each of its own site's two hosts.
    EXPECT_EQ(server.Sql(QStringLiteral("SELECT count(DISTINCT uid) || ' ' || count(*) || ' ' || "
                                        "string_agg(DISTINCT site || ':' || alive_count, ',') "
                                        "FROM scan")),
              QStringLiteral("8 8 north:2,south:2"));
    {
        vantor::history::Database local(north.LocalCopy());
        vantor::history::Fault fault;
        const auto kept = local.List(&fault);
        ASSERT_FALSE(fault) << qPrintable(fault.text);
        EXPECT_EQ(kept.size(), 2U);
        for (const auto& scan : kept) {
            EXPECT_FALSE(scan.unsent);
            EXPECT_EQ(serverCount(QStringLiteral("uid = '%1' AND site = 'north'").arg(scan.uid)),
                      QStringLiteral("1"));
        }
    }

    // --history, here beside the server.
    const QString here = server.Url();
    const std::map<QString, int> fourEach = {{QStringLiteral("north"), 4},
                                             {QStringLiteral("south"), 4}};
    EXPECT_EQ(ScansBySite(ScansListed({"--history-db", here})), fourEach);
    EXPECT_EQ(ScansBySite(ScansListed({"--history-db", here, "--site", "north"})),
              (std::map<QString, int>{{QStringLiteral("north"), 4}}));

    // The window's history dialog on the same server.
    QTemporaryDir settingsDir;
    const QString options =
        vantor::test::WriteOptionsFile(settingsDir.filePath(QStringLiteral("options.ini")),
                                       {{QStringLiteral("Only Scan IP"), QStringLiteral("1")},
                                        {QStringLiteral("History Database"), here}});
    vantor::settings::OverrideSettingsFilePath(options);
    {
        using vantor::app::HistoryListModel;
        const auto window =
            std::make_unique<vantor::app::TfrmMain>([] { return QStringLiteral("10.200.0.1"); });
        window->findChild<QAction*>(QStringLiteral("aScanHistory"))->trigger();
        auto* dialog = window->findChild<vantor::app::HistoryDialog*>();
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QTableView*>(QStringLiteral("scanList"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 8; }, 10000))
            << list->model()->rowCount();
        const auto shownBySite = [&] {
            std::map<QString, int> bySite;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                ++bySite
                    [list->model()->index(row, HistoryListModel::kColumnSite).data().toString()];
            }
            return bySite;
        };
        EXPECT_EQ(shownBySite(), fourEach);
        auto* filter = dialog->findChild<QComboBox*>(QStringLiteral("siteFilter"));
        filter->setCurrentIndex(filter->findText(QStringLiteral("south")));
        EXPECT_EQ(shownBySite(), (std::map<QString, int>{{QStringLiteral("south"), 4}}));
    }
    vantor::settings::OverrideSettingsFilePath({});
}

}  // namespace
