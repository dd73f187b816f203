// Telling a scan's changes: the user's command with the JSON on its input and
// the counts in its environment, the POST to a web address with its tries,
// the MQTT messages to a real broker, and the refusals of unsafe addresses.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/ChangeTeller.h"
#include "app/WindowTelling.h"
#include "support/HttpCatcher.h"
#include "support/MqttBroker.h"

using vantor::app::ChangeReport;
using vantor::app::ChangeTeller;
using vantor::app::TellingRequest;
using vantor::app::WindowTelling;
using vantor::test::HttpCatcher;

namespace {

const ChangeReport kOneGone{R"({"gone":[{"address":"10.0.0.7"}]})", {0, 1, 0, 0, 0}};

// Short limits, so that a test of the tries and kills takes a second or two.
class ChangeTellerTest : public testing::Test {
protected:
    void SetUp() override {
        qputenv("VANTOR_NOTIFY_LIMIT_MS", "1500");
        qputenv("VANTOR_CHANGE_COMMAND_LIMIT_MS", "700");
    }
    void TearDown() override {
        qunsetenv("VANTOR_NOTIFY_LIMIT_MS");
        qunsetenv("VANTOR_CHANGE_COMMAND_LIMIT_MS");
    }

    std::unique_ptr<ChangeTeller> Make(const TellingRequest& request,
                                       const QString& password = {}) {
        QString error;
        auto teller = ChangeTeller::Make(
            request, password, [this](const QString& message) { told_ << message; }, &error);
        EXPECT_TRUE(teller) << error.toStdString();
        return teller;
    }

    QStringList told_;
    QTemporaryDir dir_;
};

TEST_F(ChangeTellerTest, CommandGetsTheJsonOnItsInputAndTheCountsInItsEnvironment) {
    const QString record = dir_.filePath(QStringLiteral("told"));
    QFile script(dir_.filePath(QStringLiteral("record.sh")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        "cat > \"$1\"; env | grep -E '^VANTOR_(NEW|GONE|CHANGED|MOVED|BACK)=' | sort > "
        "\"$1.env\"\n");
    script.close();
    auto teller = Make({.command = QStringLiteral("sh '%1' '%2'").arg(script.fileName(), record)});
    teller->Tell(kOneGone, {});
    teller->WaitForDeliveries();
    EXPECT_TRUE(told_.isEmpty()) << told_.join('\n').toStdString();

    QFile input(record);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_EQ(input.readAll(), kOneGone.json);
    QFile environment(record + QStringLiteral(".env"));
    ASSERT_TRUE(environment.open(QIODevice::ReadOnly));
    EXPECT_EQ(environment.readAll(),
              "VANTOR_BACK=0\nVANTOR_CHANGED=0\nVANTOR_GONE=1\nVANTOR_MOVED=0\nVANTOR_NEW=0\n");
}

// No shell runs the command, but its quoting is read as a shell reads it.
TEST(CommandWordsTest, QuotesAndBackslashesAsInAShell) {
    const struct {
        const char* command;
        std::optional<QStringList> words;
    } cases[] = {
        {R"(sh -c 'echo "$VANTOR_NEW" > f')", QStringList{"sh", "-c", R"(echo "$VANTOR_NEW" > f)"}},
        {R"(a "b c" d\ e "\$x\q" '')", QStringList{"a", "b c", "d e", R"($x\q)", ""}},
        {"  notify   ", QStringList{"notify"}},
        {"sh -c 'unclosed", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(vantor::app::CommandWords(QString::fromUtf8(each.command)), each.words)
            << each.command;
    }
}

TEST_F(ChangeTellerTest, NothingIsToldOfARoundWithoutChanges) {
    HttpCatcher server({200});
    const QString record = dir_.filePath(QStringLiteral("ran"));
    auto teller = Make({.command = QStringLiteral("touch '%1'").arg(record),
                        .notifyUrl = server.Url(QStringLiteral("/hook")).toString()});
    teller->Tell({"{}", {}}, {});
    teller->WaitForDeliveries();
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(ChangeTellerTest, CommandFailuresAreToldAndTheCommandIsKilledAtItsLimit) {
    const struct {
        const char* command;
        const char* told;
    } cases[] = {
        {"sh -c 'exit 3'", "failed with exit status 3"},
        {"/nonexistent/vantor-hook", "could not start"},
        {"sleep 30", "was killed after 0.7 s"},
    };
    for (const auto& each : cases) {
        told_.clear();
        auto teller = Make({.command = QString::fromLatin1(each.command)});
        teller->Tell(kOneGone, {});
        teller->WaitForDeliveries();
        ASSERT_EQ(told_.size(), 1) << each.command << ": " << told_.join('|').toStdString();
        EXPECT_TRUE(told_[0].contains(QLatin1String(each.told))) << told_[0].toStdString();
    }
}

// The POST carries the JSON and the header file's lines; a server that
// fails is tried again, one that never answers three times, then told.
TEST_F(ChangeTellerTest, PostIsTriedThreeTimesWithinTheLimit) {
    QFile headers(dir_.filePath(QStringLiteral("headers")));
    ASSERT_TRUE(headers.open(QIODevice::WriteOnly));
    headers.write("# the service's token\nAuthorization: Bearer s3cret\n\nX-Site: lab\n");
    headers.close();
    const struct {
        QList<int> statuses;
        int requests;
        bool delivered;
    } cases[] = {
        {{200}, 1, true},
        {{500, 200}, 2, true},
        {{HttpCatcher::kNeverAnswer}, 3, false},
    };
    for (const auto& each : cases) {
        told_.clear();
        HttpCatcher server(each.statuses);
        auto teller = Make({.notifyUrl = server.Url(QStringLiteral("/t/abc")).toString(),
                            .notifyHeaders = headers.fileName()});
        teller->Tell(kOneGone, {});
        teller->WaitForDeliveries();
        ASSERT_EQ(server.Requests().size(), each.requests) << each.statuses.first();
        const auto& request = server.Requests().first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/t/abc");
        EXPECT_EQ(request.body, kOneGone.json);
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer s3cret");
        EXPECT_EQ(request.headers.value("x-site"), "lab");
        EXPECT_EQ(told_.isEmpty(), each.delivered) << told_.join('|').toStdString();
        if (!each.delivered) {
            EXPECT_TRUE(told_.join('|').contains(QLatin1String("not delivered")));
            // The path may hold a token: messages leave it out.
            EXPECT_FALSE(told_.join('|').contains(QLatin1String("/t/abc")));
        }
    }
}

TEST_F(ChangeTellerTest, RefusesCredentialsInAddressesAndBadFiles) {
    QFile headers(dir_.filePath(QStringLiteral("bad-headers")));
    ASSERT_TRUE(headers.open(QIODevice::WriteOnly));
    headers.write("Authorization Bearer s3cret\n");
    headers.close();
    const struct {
        TellingRequest request;
        const char* error;
    } cases[] = {
        {{.notifyUrl = QStringLiteral("http://me:pw@127.0.0.1/x")}, "user or password"},
        {{.notifyUrl = QStringLiteral("ftp://127.0.0.1/x")}, "http:// or https://"},
        {{.notifyUrl = QStringLiteral("http://127.0.0.1/x"), .notifyHeaders = headers.fileName()},
         "line 1"},
        {{.mqttUrl = QStringLiteral("mqtt://me:pw@127.0.0.1/lan")}, "password"},
        {{.mqttUrl = QStringLiteral("mqtt://127.0.0.1/")}, "prefix"},
        {{.mqttUrl = QStringLiteral("mqtt://me@127.0.0.1/lan"),
          .mqttPasswordFile = dir_.filePath(QStringLiteral("missing"))},
         "cannot read the MQTT password file"},
    };
    for (const auto& each : cases) {
        QString error;
        EXPECT_FALSE(ChangeTeller::Make(each.request, {}, {}, &error)) << each.error;
        EXPECT_TRUE(error.contains(QLatin1String(each.error))) << error.toStdString();
    }
}

TEST_F(ChangeTellerTest, BrokerGetsTheChangesAndEachDevicesRetainedPresence) {
    vantor::test::MqttBroker broker;
    vantor::test::MqttSubscriber changes(broker.Port(), QStringLiteral("lan/changes"));
    auto teller = Make({.mqttUrl = QStringLiteral("mqtt://127.0.0.1:%1/lan").arg(broker.Port())});
    teller->Tell(kOneGone, {{"00-0C-29-12-34-56", "printer", "10.0.0.5", "VMware", true},
                            {"10.0.0.7", "", "10.0.0.7", "", false}});
    teller->WaitForDeliveries();
    EXPECT_EQ(changes.WaitForTopic(QStringLiteral("lan/changes"), 5000),
              QStringList{QString::fromUtf8(kOneGone.json)});

    // Retained: a client that subscribes afterwards is told who is home.
    vantor::test::MqttSubscriber late(broker.Port(), QStringLiteral("lan/device/#"));
    const QStringList printer =
        late.WaitForTopic(QStringLiteral("lan/device/00-0C-29-12-34-56"), 5000);
    ASSERT_EQ(printer.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(printer[0].toUtf8()).object(),
              (QJsonObject{{"label", "printer"},
                           {"address", "10.0.0.5"},
                           {"vendor", "VMware"},
                           {"online", true}}));
    const QStringList gone = late.WaitForTopic(QStringLiteral("lan/device/10.0.0.7"), 5000);
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(gone[0].toUtf8()).object().value("online"), false);
    EXPECT_TRUE(told_.isEmpty()) << told_.join('|').toStdString();
}

// The window's options that cannot be used are told through its callback
// (the status bar) at each round, never thrown or shown in a box.
TEST(WindowTellingTest, UnusableOptionsAreToldThroughItsCallback) {
    QTemporaryDir dir;
    const struct {
        QString vantor::settings::TOptionsSetting::*field;
        QString value;
        const char* told;
    } cases[] = {
        {&vantor::settings::TOptionsSetting::ChangeNotifyUrl,
         QStringLiteral("https://me:secret@127.0.0.1/hook"), "user or password"},
        {&vantor::settings::TOptionsSetting::ChangeMqttPasswordFile,
         dir.filePath(QStringLiteral("missing")), "MQTT password file"},
    };
    for (const auto& c : cases) {
        vantor::settings::TOptionsSetting options;
        options.ChangeMqttUrl = QStringLiteral("mqtt://127.0.0.1:1/lan");
        options.*c.field = c.value;
        QStringList told;
        WindowTelling telling([&told](const QString& message) { told << message; });
        vantor::history::ScanChanges changes;
        changes.hasBaseline = true;
        changes.gone.emplace_back();
        telling.Tell(changes, {}, options);
        ASSERT_EQ(told.size(), 1) << c.told;
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("Changes are not told: ")));
        EXPECT_TRUE(told[0].contains(QLatin1String(c.told))) << told[0].toStdString();
    }
}

}  // namespace
