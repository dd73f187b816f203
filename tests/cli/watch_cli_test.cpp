// Keeping watch: rounds of the real program over lab hosts, each round a
// JSON line, the leaving host told once by the command, the web address and
// the MQTT broker; a stop signal mid-round, a broker that restarts, and the
// options a watch refuses.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "support/HttpCatcher.h"
#include "support/Lab.h"
#include "support/MqttBroker.h"

using vantor::test::Addresses;
using vantor::test::CliResult;

namespace {

QList<QJsonObject> JsonLines(const QString& path) {
    QFile file(path);
    QList<QJsonObject> lines;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                lines << QJsonDocument::fromJson(line).object();
            }
        }
    }
    return lines;
}

class WatchCliTest : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // The watch as the real program, the history and -o file in the test's folder.
    void StartWatch(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTOR_NOTIFY_LIMIT_MS"), QStringLiteral("3000"));
        watch_.setProcessEnvironment(environment);
        watch_.start(vantor::test::ProgramPath(),
                     QStringList{"--no-info", "-q", "--history-db", Path("history.db"), "-o",
                                 Path("rounds.jsonl")} +
                         arguments);
        ASSERT_TRUE(watch_.waitForStarted(10000));
    }
    // Gives up at once when the watch has ended.
    bool WaitForLines(int count) {
        return WaitWhileWatching([&] { return JsonLines(Path("rounds.jsonl")).size() >= count; });
    }
    template <typename Condition>
    bool WaitWhileWatching(Condition condition) {
        static_cast<void>(QTest::qWaitFor(
            [&] { return condition() || watch_.state() != QProcess::Running; }, 60000));
        return condition();
    }
    // SIGTERM; the exit status.
    int Terminate() {
        ::kill(static_cast<pid_t>(watch_.processId()), SIGTERM);
        EXPECT_TRUE(watch_.waitForFinished(30000));
        return watch_.exitStatus() == QProcess::NormalExit ? watch_.exitCode() : -1;
    }
    QJsonArray SavedScans() const {
        const CliResult history = vantor::test::RunInProcess(
            {"--history", "--format", "json", "--history-db", Path("history.db")});
        EXPECT_EQ(history.exitCode, 0) << history.err.constData();
        EXPECT_TRUE(history.err.isEmpty()) << history.err.constData();
        return QJsonDocument::fromJson(history.out).object().value("scans").toArray();
    }

    QTemporaryDir dir_;
    QProcess watch_;
};

TEST_F(WatchCliTest, HostLeavingBetweenRoundsIsToldOnceByEveryWay) {
    vantor::test::Lab lab;
    const auto& leaving = lab.AddHost();  // 10.200.0.10
    const auto& staying = lab.AddHost();  // 10.200.0.11
    ASSERT_TRUE(vantor::test::AnswersEcho(leaving.address) &&
                vantor::test::AnswersEcho(staying.address));
    const QString gone = QString::fromStdString(leaving.address);
    vantor::test::HttpCatcher server({200});
    vantor::test::MqttBroker broker;
    vantor::test::MqttSubscriber changes(broker.Port(), "lan/changes");
    const QString record = Path("told");
    StartWatch({"--watch", "1s", "-t", "1000", "10.200.0.10-10.200.0.11", "--alert-on", "gone",
                "--on-change",
                QStringLiteral("sh -c 'cat >> \"$0\"; echo \" VANTOR_GONE=$VANTOR_GONE\" >> "
                               "\"$0\"' '%1'")
                    .arg(record),
                "--notify-url", server.Url("/hook/t0ken").toString(), "--mqtt",
                QStringLiteral("mqtt://127.0.0.1:%1/lan").arg(broker.Port())});
    ASSERT_TRUE(WaitForLines(1)) << watch_.readAllStandardError().constData();

    lab.Disconnect(leaving);
    ASSERT_TRUE(WaitWhileWatching([&] {
        const auto lines = JsonLines(Path("rounds.jsonl"));
        return !lines.isEmpty() && lines.last()["counts"]["gone"].toInt() == 1;
    }));
    const int toldAt = static_cast<int>(JsonLines(Path("rounds.jsonl")).size());
    ASSERT_TRUE(WaitForLines(toldAt + 1));  // a round after it tells nothing more
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    const QStringList published = changes.WaitForTopic("lan/changes", 10000);
    EXPECT_EQ(Terminate(), vantor::cli::kExitTerminated);

    const auto lines = JsonLines(Path("rounds.jsonl"));
    int goneEvents = 0;
    for (const QJsonObject& line : lines) {
        goneEvents += static_cast<int>(line["gone"].toArray().size());
        EXPECT_EQ(line["counts"]["gone"].toInt(), line["gone"].toArray().size());
        EXPECT_TRUE(line["new"].toArray().isEmpty());  // --alert-on gone
    }
    EXPECT_EQ(goneEvents, 1);
    const QJsonObject told = lines[toldAt - 1];
    EXPECT_EQ(Addresses(told["gone"]), QStringList{gone});
    EXPECT_EQ(told["round"].toInt(), toldAt);

    ASSERT_EQ(server.Requests().size(), 1);
    EXPECT_EQ(Addresses(QJsonDocument::fromJson(server.Requests()[0].body).object()["gone"]),
              QStringList{gone});
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(Addresses(QJsonDocument::fromJson(published[0].toUtf8()).object()["gone"]),
              QStringList{gone});
    QFile hook(record);
    ASSERT_TRUE(hook.open(QIODevice::ReadOnly));
    const QList<QByteArray> runs = hook.readAll().trimmed().split('\n');
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].endsWith("} VANTOR_GONE=1")) << runs[0].constData();
    EXPECT_EQ(
        Addresses(
            QJsonDocument::fromJson(runs[0].left(runs[0].lastIndexOf('}') + 1)).object()["gone"]),
        QStringList{gone});

    vantor::test::MqttSubscriber presence(broker.Port(), "lan/device/#");
    const QStringList leftHost = presence.WaitForTopic("lan/device/" + gone, 10000);
    ASSERT_EQ(leftHost.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(leftHost[0].toUtf8()).object()["online"], false);
}

// The round under way ends as a stopped scan, saved beside the finished one.
TEST_F(WatchCliTest, SigtermMidRoundSavesItAsStoppedAndLeavesTheHistoryIntact) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(4));
    StartWatch({"--watch", "1s", "-t", "3000", "127.0.0.1", silent});
    // Each round waits 3 s for the silent address: longer than the period.
    QByteArray err;
    ASSERT_TRUE(WaitWhileWatching([&] {
        err += watch_.readAllStandardError();
        return err.contains("the next round starts now");
    })) << err.constData();
    EXPECT_EQ(Terminate(), vantor::cli::kExitTerminated);

    const auto lines = JsonLines(Path("rounds.jsonl"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines[0]["stopped"].toBool());
    EXPECT_EQ(lines[0]["alive"].toInt(), 1);
    EXPECT_TRUE(lines[1]["stopped"].toBool());
    EXPECT_EQ(lines[1]["round"].toInt(), 2);
    const QJsonArray scans = SavedScans();
    ASSERT_EQ(scans.size(), 2);
    EXPECT_TRUE(scans[0].toObject()["stopped"].toBool());
    EXPECT_FALSE(scans[1].toObject()["stopped"].toBool());
    EXPECT_EQ(scans[1].toObject()["alive"].toInt(), 1);
}

// A broker that goes away does not stop the watch, and gets the rounds'
// presence again once it is back (it keeps nothing across its restart).
TEST_F(WatchCliTest, BrokerRestartedDuringTheWatchGetsTheNextRounds) {
    vantor::test::MqttBroker broker;
    const QString topic = "lan/device/127.0.0.1";
    StartWatch({"--watch", "1s", "127.0.0.1-127.0.0.2", "--mqtt",
                QStringLiteral("mqtt://127.0.0.1:%1/lan").arg(broker.Port())});
    {
        vantor::test::MqttSubscriber before(broker.Port(), "lan/device/#");
        ASSERT_EQ(before.WaitForTopic(topic, 20000).size(), 1);
    }
    broker.Stop();
    const int roundsBefore = static_cast<int>(JsonLines(Path("rounds.jsonl")).size());
    ASSERT_TRUE(WaitForLines(roundsBefore + 2));
    ASSERT_TRUE(broker.Start());
    vantor::test::MqttSubscriber after(broker.Port(), "lan/device/#");
    // Those the client queued meanwhile may come too; the newest is retained.
    EXPECT_FALSE(after.WaitForTopic(topic, 30000).isEmpty());
    EXPECT_EQ(watch_.state(), QProcess::Running);
    EXPECT_EQ(Terminate(), vantor::cli::kExitTerminated);
}

// The textfile collector's form: a host per line with its device's label
// escaped, and the scan's facts; the file is replaced, not added to.
TEST(PrometheusFormatTest, HostsWithLabelsAndTheScansCountsReplaceTheFile) {
    QTemporaryDir dir;
    const QString db = dir.filePath("h.db");
    const QString metrics = dir.filePath("lan.prom");
    QFile old(metrics);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("vantor_host_up{address=\"10.9.9.9\"} 1\n");
    old.close();
    ASSERT_EQ(vantor::test::RunInProcess({"--label", "127.0.0.2=my \"box\"\\", "--history-db", db})
                  .exitCode,
              0);
    const CliResult scan =
        vantor::test::RunInProcess({"--no-info", "--format", "prometheus", "127.0.0.1-127.0.0.2",
                                    "--history-db", db, "-o", metrics});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.constData();
    const QStringList lines = QString::fromUtf8(vantor::test::ReadWholeFile(metrics)).split('\n');
    EXPECT_EQ(
        lines.filter(QRegularExpression("^vantor_host_up")),
        QStringList(
            {R"(vantor_host_up{address="127.0.0.1",mac="",label="",vendor=""} 1)",
             R"(vantor_host_up{address="127.0.0.2",mac="",label="my \"box\"\\",vendor=""} 1)"}));
    for (const char* line :
         {"vantor_scan_hosts_up 2", "vantor_scan_addresses 2", "vantor_scan_stopped 0",
          // Labelled before it was seen: the inventory had it, so it is back.
          "vantor_scan_changes{kind=\"new\"} 1", "vantor_scan_changes{kind=\"back\"} 1",
          "# TYPE vantor_scan_duration_seconds gauge"}) {
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
    }
}

TEST(WatchArgumentsTest, PeriodsAndRefusals) {
    const struct {
        QStringList arguments;
        qint64 periodMs;  // 0: refused
        const char* error;
    } cases[] = {
        {{"--watch", "90s"}, 90000, ""},
        {{"--watch", "5m"}, 300000, ""},
        {{"--watch", "1h"}, 3600000, ""},
        {{"--watch", "2"}, 120000, ""},
        {{"--watch", "0"}, 0, "--watch takes a period"},
        {{"--watch", "5x"}, 0, "--watch takes a period"},
        {{"--watch", "1m", "--no-save"}, 0, "takes no --no-save"},
        {{"--watch", "1m", "--format", "csv"}, 0, "takes no other --format"},
        {{"--watch", "1m", "--format", "prometheus"}, 60000, ""},
        {{"--changes", "--format", "prometheus"}, 0, "--changes writes text, csv or json"},
        {{"--watch", "1m", "--alert-on", "new,lost"}, 0, "\"lost\" is not one of"},
        {{"--alert-on", "gone"}, 0, "--alert-on goes with"},
        {{"--notify-url", "http://me:pw@127.0.0.1/x"}, 0, "user or password"},
        {{"--notify-header", "h.txt"}, 0, "--notify-header goes with --notify-url"},
        {{"--mqtt", "mqtt://me:pw@127.0.0.1/lan"}, 0, "password"},
        {{"--mqtt-password-file", "p"}, 0, "--mqtt-password-file goes with --mqtt"},
    };
    for (const auto& each : cases) {
        const auto parsed = vantor::cli::ParseCommandLine(
            QStringList{"vantor-ipscan", "127.0.0.1"} + each.arguments);
        SCOPED_TRACE(each.arguments.join(' ').toStdString());
        if (QByteArray(each.error).isEmpty()) {
            ASSERT_EQ(parsed.action, vantor::cli::ParsedCommandLine::Action::Scan)
                << parsed.text.toStdString();
            if (each.periodMs > 0) {
                EXPECT_EQ(parsed.request.watchPeriodMs.value_or(0), each.periodMs);
            }
            continue;
        }
        EXPECT_EQ(parsed.action, vantor::cli::ParsedCommandLine::Action::Fail);
        EXPECT_TRUE(parsed.text.contains(QLatin1String(each.error))) << parsed.text.toStdString();
    }
}

// A single run tells too, and waits for the web address at most its limit.
TEST(SingleRunTellingTest, UndeliveredNoticeIsToldAfterTheResults) {
    vantor::test::HttpCatcher silent({vantor::test::HttpCatcher::kNeverAnswer});
    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTOR_NOTIFY_LIMIT_MS"), QStringLiteral("1000"));
    const CliResult result = vantor::test::RunProgram(
        vantor::test::ProgramPath(),
        {"--no-info", "--format", "list", "127.0.0.1", "--history-db", dir.filePath("h.db"),
         "--notify-url", silent.Url("/x").toString()},
        environment);
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    EXPECT_EQ(result.out, "127.0.0.1\n");
    EXPECT_TRUE(result.err.contains("was not delivered")) << result.err.constData();
}

}  // namespace
