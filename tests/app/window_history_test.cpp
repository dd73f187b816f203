// The window and the scan history: two scans of the same lab range with a
// host stopped and a host started between them. The second shows the started
// host marked new, the stopped one as a gone row with its last cells (dead
// hosts are not listed), "Scan Finish!" exact and the summary beside it; the
// next scan's start takes the gone row away. Real window, real lab hosts, a
// real history database in a fresh data folder.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>

#include "app/ChangeMarks.h"
#include "app/ChangeNotice.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/WindowHistory.h"
#include "app/ui/MainWindow.h"
#include "helpers/RecordingControls.h"
#include "history/Database.h"
#include "history/Location.h"
#include "history/TargetKey.h"
#include "settings/Global.h"
#include "support/FreshDataHome.h"
#include "support/HttpCatcher.h"
#include "support/Lab.h"
#include "support/MqttBroker.h"
#include "support/QtPrinters.h"
#include "widgets/RIPEdit.h"

namespace vantor::app {
namespace {

int MarksOf(const ResultModel& rows, const QString& address) {
    const int row = rows.FindResultRow(address);
    if (row < 0) {
        return -1;
    }
    return rows.data(rows.index(row, engine::kColumnAddress), ChangeMarks::kChangeRole).toInt();
}

// Keeps the notices the window gives, in place of the desktop.
class RecordingSender : public NoticeSender {
public:
    explicit RecordingSender(std::vector<DesktopNotice>& sent) : sent_(sent) {}
    void Send(const DesktopNotice& notice) override { sent_.push_back(notice); }

private:
    std::vector<DesktopNotice>& sent_;
};

const QString kBaselineFirst = QStringLiteral("10.200.0.10");
const QString kBaselineLast = QStringLiteral("10.200.0.11");
const QString kGoneAddress = QStringLiteral("10.200.0.11");

// A scan of 10.200.0.10-11 saved a minute ago, in which only 10.200.0.11
// answered, every cell filled; now only 10.200.0.10 answers.
void SaveBaselineAndStartHost(test::Lab& lab) {
    ASSERT_TRUE(vantor::test::AnswersEcho(lab.AddHost().address));
    history::ScanRecord scan;
    scan.startedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    scan.endedAt = scan.startedAt.addSecs(2);
    scan.targets = kBaselineFirst + QLatin1Char('-') + kBaselineLast;
    scan.targetKey = history::TargetKey({{QHostAddress(kBaselineFirst).toIPv4Address(),
                                          QHostAddress(kBaselineLast).toIPv4Address()}});
    scan.settings = QStringLiteral("{}");
    scan.source = QStringLiteral("window");
    history::SavedHost host;
    host.address = QHostAddress(kGoneAddress).toIPv4Address();
    host.answered = true;
    host.answer = history::kAnswerEcho;
    host.workgroup = QStringLiteral("LABGROUP");
    host.hostName = QStringLiteral("GONEHOST");
    host.user = QStringLiteral("ALICE");
    host.mac = QStringLiteral("00-0C-29-00-00-0B");
    host.ports = QStringLiteral("22,80");
    host.hwAddress = host.mac;
    scan.hosts.push_back(host);
    history::Database db(history::DefaultDatabasePath());
    EXPECT_FALSE(db.Save(scan));
}

std::size_t SavedScanCount() {
    history::Database db(history::DefaultDatabasePath());
    history::Fault fault;
    const std::size_t count = db.List(&fault).size();
    EXPECT_FALSE(fault);
    return count;
}

class WindowHistoryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString path = dir_.filePath(QStringLiteral("options.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[Options]\r\nOnly Scan IP=1\r\nShow Dead Host=0\r\nIP Timeout=1000\r\n"
            "Scan Port=0\r\n");
        file.close();
        settings::OverrideSettingsFilePath(path);
    }
    void TearDown() override { settings::OverrideSettingsFilePath({}); }

    // Scans and waits for the scan's save and comparison.
    void Scan(TfrmMain& window) {
        QSignalSpy saved(&window.History(), &WindowHistory::saveDone);
        window.Controller().bStartScanClick();
        ASSERT_TRUE(saved.wait(20000));
        EXPECT_TRUE(saved.at(0).at(0).toBool());
    }

    // A window shown, its range from first to last.
    static void ShowOnRange(TfrmMain& window, const QString& first, const QString& last) {
        QSignalSpy known(&window, &TfrmMain::localIPKnown);
        window.show();
        ASSERT_TRUE(!known.isEmpty() || known.wait(5000));
        window.findChild<widgets::TRIPEdit*>(QStringLiteral("reStartIP"))->setIPString(first);
        window.findChild<widgets::TRIPEdit*>(QStringLiteral("reEndIP"))->setIPString(last);
    }
    // A window on the lab subnet whose range is the baseline's.
    static void ShowOnBaselineRange(TfrmMain& window) {
        ShowOnRange(window, kBaselineFirst, kBaselineLast);
    }

    test::FreshDataHome home_;
    QTemporaryDir dir_;
};

TEST_F(WindowHistoryTest, StoppedHostIsGoneAndStartedHostIsNew) {
    test::Lab lab;
    const auto& leaving = lab.AddHost();  // 10.200.0.10
    const auto& staying = lab.AddHost();  // 10.200.0.11
    ASSERT_TRUE(vantor::test::AnswersEcho(leaving.address) &&
                vantor::test::AnswersEcho(staying.address));
    TfrmMain window([] { return QStringLiteral("10.200.0.1"); });
    // The window fills the range from its local address once it knows it.
    QSignalSpy known(&window, &TfrmMain::localIPKnown);
    window.show();
    ASSERT_TRUE(!known.isEmpty() || known.wait(5000));
    window.findChild<widgets::TRIPEdit*>(QStringLiteral("reStartIP"))->setIPString("10.200.0.10");
    window.findChild<widgets::TRIPEdit*>(QStringLiteral("reEndIP"))->setIPString("10.200.0.12");
    auto* status = window.findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    auto* summary = window.findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    ResultModel& rows = window.Results();

    // What extended host information would have found for the leaving host.
    const QMetaObject::Connection vendor =
        QObject::connect(&window.Controller(), &ScanController::sweepEnded, &rows, [&rows] {
            rows.SetCell(rows.FindResultRow(QStringLiteral("10.200.0.10")), engine::kColumnVendor,
                         QStringLiteral("Lab Vendor"));
        });
    Scan(window);
    QObject::disconnect(vendor);
    EXPECT_EQ(rows.RowCount(), 2);
    EXPECT_EQ(MarksOf(rows, QStringLiteral("10.200.0.10")), 0);  // a first scan marks nothing
    EXPECT_TRUE(summary->text().isEmpty());

    // Off the lab: it answers neither echo nor ARP (a host that only drops echo
    // requests is still found by its ARP answer).
    lab.Disconnect(leaving);
    const auto& started = lab.AddHost();  // 10.200.0.12
    ASSERT_TRUE(vantor::test::AnswersEcho(started.address));

    // A scan the user starts gives no desktop notice, wherever the user is.
    std::vector<DesktopNotice> notices;
    window.SetNoticeSender(std::make_unique<RecordingSender>(notices));
    window.showMinimized();
    Scan(window);
    EXPECT_TRUE(notices.empty());
    window.showNormal();
    EXPECT_EQ(status->text(), QStringLiteral("Scan Finish!"));
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("1 new, 1 gone since ")))
        << qPrintable(summary->text());
    EXPECT_EQ(MarksOf(rows, QStringLiteral("10.200.0.12")), ChangeMarks::kNew);
    EXPECT_EQ(MarksOf(rows, QStringLiteral("10.200.0.11")), 0);
    const int gone = rows.FindResultRow(QStringLiteral("10.200.0.10"));
    ASSERT_GE(gone, 0) << "the gone host is listed although dead hosts are not";
    EXPECT_EQ(MarksOf(rows, QStringLiteral("10.200.0.10")), ChangeMarks::kGone);
    // It shows what it had: its answer and every cell, the vendor too.
    EXPECT_EQ(rows.RowMark(gone), engine::kMarkReplied);
    EXPECT_EQ(rows.GetCell(gone, engine::kColumnVendor), QStringLiteral("Lab Vendor"));
    EXPECT_TRUE(rows.data(rows.index(gone, 0), Qt::BackgroundRole).isValid());
    // A screen reader hears the mark the colour shows, after the answer.
    auto* list = window.findChild<QTableView*>(QStringLiteral("lvMain"));
    const QString heard = list->model()
                              ->data(list->model()->index(gone, 0), Qt::AccessibleDescriptionRole)
                              .toString();
    EXPECT_TRUE(heard.startsWith(QStringLiteral("Replied to ping; Gone: answered on ")))
        << qPrintable(heard);

    // View, Show Changes Only: the unchanged host's row is hidden, then back.
    auto* changesOnly = window.findChild<QAction*>(QStringLiteral("aShowChangesOnly"));
    // The status bar says that rows are hidden.
    auto* shownRows = window.findChild<QLabel*>(QStringLiteral("ShownRowsPanel"));
    changesOnly->trigger();
    for (int row = 0; row < rows.RowCount(); ++row) {
        EXPECT_EQ(list->isRowHidden(row), rows.RowAddress(row) == QStringLiteral("10.200.0.11"))
            << row;
    }
    EXPECT_EQ(shownRows->text(), QStringLiteral("Changes only: 2 of 3 rows"));
    changesOnly->trigger();
    for (int row = 0; row < rows.RowCount(); ++row) {
        EXPECT_FALSE(list->isRowHidden(row)) << row;
    }
    EXPECT_TRUE(shownRows->text().isEmpty());
    changesOnly->trigger();

    // The next scan starts without the gone row and without marks; the
    // filter stays on for the same targets and says what it hides.
    window.Controller().bStartScanClick();
    EXPECT_LT(rows.FindResultRow(QStringLiteral("10.200.0.10")), 0);
    EXPECT_TRUE(summary->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Controller().IsRunning(); }, 20000));
    EXPECT_TRUE(changesOnly->isChecked());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shownRows->text() == QStringLiteral("Changes only: 0 of 2 rows"); }, 5000))
        << qPrintable(shownRows->text());
    // A scan of other targets turns it off.
    window.findChild<widgets::TRIPEdit*>(QStringLiteral("reEndIP"))->setIPString("10.200.0.11");
    window.Controller().bStartScanClick();
    EXPECT_FALSE(changesOnly->isChecked());
    EXPECT_TRUE(shownRows->text().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Controller().IsRunning(); }, 20000));
}

// A gone host's row holds what the host's last answer gave, in every cell the
// history keeps.
TEST_F(WindowHistoryTest, GoneRowHoldsTheCellsOfTheLastAnswer) {
    test::Lab lab;
    SaveBaselineAndStartHost(lab);
    TfrmMain window([] { return QStringLiteral("10.200.0.1"); });
    ShowOnBaselineRange(window);
    Scan(window);
    const ResultModel& rows = window.Results();
    EXPECT_EQ(MarksOf(rows, kBaselineFirst), ChangeMarks::kNew);
    const int gone = rows.FindResultRow(kGoneAddress);
    ASSERT_GE(gone, 0);
    EXPECT_EQ(MarksOf(rows, kGoneAddress), ChangeMarks::kGone);
    const std::pair<int, const char*> cells[] = {{engine::kColumnWorkGroup, "LABGROUP"},
                                                 {engine::kColumnHostName, "GONEHOST"},
                                                 {engine::kColumnUser, "ALICE"},
                                                 {engine::kColumnMac, "00-0C-29-00-00-0B"},
                                                 {engine::kColumnPort, "22,80"}};
    for (const auto& [column, text] : cells) {
        EXPECT_EQ(rows.GetCell(gone, column), QString::fromLatin1(text)) << "column " << column;
    }
}

// "Mark changes since the last scan" off: the scan is saved and compared, but
// the list shows none of it. "Keep a scan history" off: nothing is saved.
TEST_F(WindowHistoryTest, OptionsOffLeaveTheListUnmarkedAndTheHistoryAlone) {
    test::Lab lab;
    SaveBaselineAndStartHost(lab);
    TfrmMain window([] { return QStringLiteral("10.200.0.1"); });
    ShowOnBaselineRange(window);
    settings::OptionsSetting.MarkChanges = false;
    QSignalSpy compared(&window.History(), &WindowHistory::compared);
    Scan(window);
    ASSERT_EQ(compared.size(), 1) << "compared all the same";
    const ResultModel& rows = window.Results();
    EXPECT_LT(rows.FindResultRow(kGoneAddress), 0) << "no row for the gone host";
    const int row = rows.FindResultRow(kBaselineFirst);
    ASSERT_GE(row, 0);
    for (int column = 0; column < engine::kColumnCount; ++column) {
        EXPECT_FALSE(rows.data(rows.index(row, column), Qt::BackgroundRole).isValid()) << column;
    }
    EXPECT_EQ(MarksOf(rows, kBaselineFirst), 0);
    EXPECT_TRUE(window.findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text().isEmpty());
    ASSERT_EQ(SavedScanCount(), 2U);

    settings::OptionsSetting.KeepHistory = false;
    QSignalSpy finished(&window.Controller(), &ScanController::finished);
    window.Controller().bStartScanClick();
    ASSERT_TRUE(finished.wait(20000));
    // A save, had the scan's end asked for one, would come before this.
    std::atomic<bool> drained{false};
    window.History().Saver().Post([&drained](history::Database&) { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained.load(); }, 20000));
    EXPECT_EQ(SavedScanCount(), 2U);
}

// An auto-refresh scan reports its end when it starts and sweeps on quietly:
// it is saved and compared when its sweep ends.
TEST_F(WindowHistoryTest, AutoRefreshScanIsComparedWhenItsSweepEnds) {
    test::Lab lab;
    const auto& staying = lab.AddHost();  // 10.200.0.10
    const auto& leaving = lab.AddHost();  // 10.200.0.11
    ASSERT_TRUE(vantor::test::AnswersEcho(leaving.address) &&
                vantor::test::AnswersEcho(staying.address));
    TfrmMain window([] { return QStringLiteral("10.200.0.1"); });
    QSignalSpy known(&window, &TfrmMain::localIPKnown);
    window.show();
    ASSERT_TRUE(!known.isEmpty() || known.wait(5000));
    window.findChild<widgets::TRIPEdit*>(QStringLiteral("reStartIP"))->setIPString("10.200.0.10");
    window.findChild<widgets::TRIPEdit*>(QStringLiteral("reEndIP"))->setIPString("10.200.0.12");
    Scan(window);
    lab.Disconnect(leaving);  // answers neither echo nor ARP any more
    // Answers late: a scan compared before its sweep ends would miss it.
    const auto& late = lab.AddDelayedHost(std::chrono::milliseconds(100));  // 10.200.0.12
    ASSERT_TRUE(vantor::test::AnswersEcho(late.address));

    // The user is elsewhere: the changes go to the desktop as well.
    std::vector<DesktopNotice> notices;
    window.SetNoticeSender(std::make_unique<RecordingSender>(notices));
    window.showMinimized();
    QSignalSpy saved(&window.History(), &WindowHistory::saveDone);
    window.Controller().Timer1Timer();
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_EQ(MarksOf(window.Results(), QStringLiteral("10.200.0.11")), ChangeMarks::kGone);
    EXPECT_EQ(MarksOf(window.Results(), QStringLiteral("10.200.0.12")), ChangeMarks::kNew);
    const QString summary = window.findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("1 new, 1 gone since "))) << qPrintable(summary);
    ASSERT_EQ(notices.size(), 1U);
    EXPECT_EQ(notices.front().title, QStringLiteral("Vantor IP Scanner"));
    EXPECT_EQ(notices.front().body, summary);

    // A further round, still unseen and with nothing new since the last:
    // the window stays down, and its marks still tell the user what changed
    // since the scan they saw; the desktop hears of nothing new.
    ASSERT_TRUE(window.isMinimized());
    window.Controller().Timer1Timer();
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_TRUE(window.isMinimized());
    EXPECT_EQ(MarksOf(window.Results(), QStringLiteral("10.200.0.11")), ChangeMarks::kGone);
    EXPECT_EQ(MarksOf(window.Results(), QStringLiteral("10.200.0.12")), ChangeMarks::kNew);
    EXPECT_EQ(notices.size(), 1U);

    // Once the user has looked, the next round compares with what they saw.
    window.showNormal();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Controller().Timer1Timer();
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_EQ(MarksOf(window.Results(), QStringLiteral("10.200.0.11")), -1);
    EXPECT_EQ(MarksOf(window.Results(), QStringLiteral("10.200.0.12")), 0);
}

// Besides the desktop notice, an auto-refresh round that finds a host gone
// tells it the ways the options ask for: a real web server receives the
// POST, a command records the same JSON from its input and a real broker
// has it on prefix/changes. A scan the user starts tells nothing.
TEST_F(WindowHistoryTest, AutoRefreshTellsItsChangesByCommandUrlAndBroker) {
    test::Lab lab;
    const auto& staying = lab.AddHost();  // 10.200.0.10
    const auto& leaving = lab.AddHost();  // 10.200.0.11
    ASSERT_TRUE(vantor::test::AnswersEcho(leaving.address) &&
                vantor::test::AnswersEcho(staying.address));
    test::HttpCatcher server({200});
    test::MqttBroker broker;
    test::MqttSubscriber subscriber(broker.Port(), QStringLiteral("lan/changes"));
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("told.json"));
    QFile script(dir.filePath(QStringLiteral("record.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("cat >> \"$1\"\n");
    script.close();
    QFile options(dir_.filePath(QStringLiteral("options.ini")));
    ASSERT_TRUE(options.open(QIODevice::Append));
    options.write(
        QStringLiteral("Change Command=sh '%1' '%2'\r\nChange Notify URL=%3\r\n"
                       "Change MQTT URL=mqtt://127.0.0.1:%4/lan\r\n")
            .arg(script.fileName(), record, server.Url(QStringLiteral("/hook/t0ken")).toString())
            .arg(broker.Port())
            .toUtf8());
    options.close();

    // The broker is reached while the first scan runs.
    TfrmMain window([] { return QStringLiteral("10.200.0.1"); });
    ShowOnBaselineRange(window);
    window.findChild<widgets::TRIPEdit*>(QStringLiteral("reEndIP"))->setIPString("10.200.0.12");
    Scan(window);
    lab.Disconnect(leaving);

    QSignalSpy saved(&window.History(), &WindowHistory::saveDone);
    window.Controller().Timer1Timer();
    ASSERT_TRUE(saved.wait(20000));
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    const test::CaughtRequest& post = server.Requests().front();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/hook/t0ken");
    const QJsonObject told = QJsonDocument::fromJson(post.body).object();
    ASSERT_EQ(told.value(u"gone").toArray().size(), 1) << post.body.toStdString();
    EXPECT_EQ(told.value(u"gone")[0][u"address"].toString(), QStringLiteral("10.200.0.11"));
    EXPECT_TRUE(told.value(u"new").toArray().isEmpty());
    EXPECT_EQ(told.value(u"counts")[u"gone"].toInt(), 1);
    EXPECT_FALSE(told.value(u"since").toString().isEmpty());
    QFile recorded(record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorded.size() >= post.body.size(); }, 10000));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), post.body);
    recorded.close();
    EXPECT_EQ(subscriber.WaitForTopic(QStringLiteral("lan/changes"), 5000),
              QStringList{QString::fromUtf8(post.body)});

    // A new host, found by a scan the user started: no one is told.
    ASSERT_TRUE(vantor::test::AnswersEcho(lab.AddHost().address));  // 10.200.0.12
    Scan(window);
    EXPECT_FALSE(server.WaitForRequests(2, 1500));
    EXPECT_EQ(recorded.size(), post.body.size());
}

// The options choose what is told: here gone devices alone, and only those
// not marked known. Two hosts leave and one joins: the web server hears of
// the unknown one that left, under the label the user gave it.
TEST_F(WindowHistoryTest, AutoRefreshTellsTheChosenKindsOfUnknownDevicesWithTheirLabels) {
    test::Lab lab;
    const auto& staying = lab.AddHost();  // 10.200.0.10
    const auto& unknown = lab.AddHost();  // 10.200.0.11
    const auto& known = lab.AddHost();    // 10.200.0.12
    ASSERT_TRUE(vantor::test::AnswersEcho(staying.address) &&
                vantor::test::AnswersEcho(unknown.address) &&
                vantor::test::AnswersEcho(known.address));
    test::HttpCatcher server({200});
    QFile options(dir_.filePath(QStringLiteral("options.ini")));
    ASSERT_TRUE(options.open(QIODevice::Append));
    options.write(QStringLiteral("Change Notify URL=%1\r\nChange Alert Kinds=gone\r\n"
                                 "Change Unknown Only=1\r\n")
                      .arg(server.Url(QStringLiteral("/hook")).toString())
                      .toUtf8());
    options.close();

    TfrmMain window([] { return QStringLiteral("10.200.0.1"); });
    ShowOnBaselineRange(window);
    window.findChild<widgets::TRIPEdit*>(QStringLiteral("reEndIP"))->setIPString("10.200.0.13");
    Scan(window);
    {
        // Without host information a device is keyed by its address.
        history::Database db(history::DefaultDatabasePath());
        ASSERT_FALSE(db.EditDevices(
            {{QStringLiteral("10.200.0.11"), {QStringLiteral("hall printer"), {}, false}},
             {QStringLiteral("10.200.0.12"), {QStringLiteral("nas"), {}, true}}}));
    }
    lab.Disconnect(unknown);
    lab.Disconnect(known);
    ASSERT_TRUE(vantor::test::AnswersEcho(lab.AddHost().address));  // 10.200.0.13, new

    QSignalSpy saved(&window.History(), &WindowHistory::saveDone);
    window.Controller().Timer1Timer();
    ASSERT_TRUE(saved.wait(20000));
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    const QJsonObject told = QJsonDocument::fromJson(server.Requests().front().body).object();
    const QJsonArray gone = told.value(u"gone").toArray();
    ASSERT_EQ(gone.size(), 1) << server.Requests().front().body.toStdString();
    EXPECT_EQ(gone[0][u"address"].toString(), QStringLiteral("10.200.0.11"));
    EXPECT_EQ(gone[0][u"label"].toString(), QStringLiteral("hall printer"));
    EXPECT_TRUE(told.value(u"new").toArray().isEmpty());
    EXPECT_EQ(told.value(u"counts")[u"gone"].toInt(), 1);
    EXPECT_EQ(told.value(u"counts")[u"new"].toInt(), 0);
}

// A count changed while the window runs (as the options dialog's OK changes
// it) applies from the next save.
TEST_F(WindowHistoryTest, SavesKeepTheScansTheSettingSays) {
    TfrmMain window([] { return QStringLiteral("127.0.0.1"); });
    ShowOnRange(window, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(settings::OptionsSetting.HistoryScans, 200);
    settings::OptionsSetting.HistoryScans = 2;
    for (int i = 0; i < 3; ++i) {
        Scan(window);
    }
    history::Database db(history::DefaultDatabasePath());
    history::Fault fault;
    EXPECT_EQ(db.List(&fault).size(), 2U);
    EXPECT_FALSE(fault);
}

// A server named by the options, read at the start or chosen later, comes
// with a local copy: a scan the server cannot take waits in this user's own
// file.
TEST_F(WindowHistoryTest, HistoryOnAnUnreachableServerKeepsTheScanHere) {
    // Nothing listens there in the test's own network.
    const QString server = QStringLiteral("postgresql://vantor@127.0.0.1:1/history");
    for (const bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "named at the start" : "chosen later");
        QFile::remove(history::DefaultDatabasePath());
        if (atStart) {
            QFile options(dir_.filePath(QStringLiteral("options.ini")));
            ASSERT_TRUE(options.open(QIODevice::Append));
            options.write(QStringLiteral("History Database=%1\r\n").arg(server).toUtf8());
        }
        TfrmMain window([] { return QStringLiteral("127.0.0.1"); });
        ShowOnRange(window, QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"));
        if (!atStart) {
            window.History().Relocate(server);
        }
        QSignalSpy said(&window.History(), &WindowHistory::historyMessage);
        Scan(window);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said.at(0).at(0).toString().contains(QLatin1String("kept on this computer")))
            << qPrintable(said.at(0).at(0).toString());
        history::Database db(history::DefaultDatabasePath());
        history::Fault fault;
        const auto scans = db.List(&fault);
        ASSERT_EQ(scans.size(), 1U);
        EXPECT_TRUE(scans[0].unsent);
        SetUp();  // the options as they were
    }
}

// A scan kept on this computer while the shared history was away is sent by
// the window's own timer, off the window's thread, with no scan started.
TEST_F(WindowHistoryTest, WaitingScanIsSentByTheTimerWithoutAScan) {
    const QString local = dir_.filePath(QStringLiteral("local/history.db"));
    const QString shared = dir_.filePath(QStringLiteral("shared/history.db"));
    history::ScanRecord waiting;
    waiting.startedAt = QDateTime::currentDateTimeUtc();
    waiting.endedAt = waiting.startedAt;
    waiting.targets = waiting.targetKey = QStringLiteral("10.9.0.1");
    waiting.unsent = true;
    {
        history::Database db(local);
        ASSERT_FALSE(db.Save(waiting));
    }
    ResultModel rows;
    test::RecordingControls controls;
    ScanController controller(rows, controls);
    WindowHistory history(rows, controller, controls, shared, local, std::chrono::milliseconds(50));
    QSignalSpy sent(&history, &WindowHistory::waitingSent);
    ASSERT_TRUE(sent.wait(10000));
    EXPECT_EQ(sent.at(0).at(0).toInt(), 1);
    EXPECT_EQ(sent.at(0).at(1).toInt(), 0);
    history::Database db(shared);
    history::Fault fault;
    const auto scans = db.List(&fault);
    ASSERT_EQ(scans.size(), 1U);
    EXPECT_EQ(scans[0].uid, waiting.uid);
}

}  // namespace
}  // namespace vantor::app
