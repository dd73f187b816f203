// The output forms of a command-line scan, apart from any scan: JSON and CSV
// cells, text cleaned for a terminal, the progress line and bar.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "Version.h"
#include "app/Export.h"
#include "app/ExportCsv.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/helpers/RecordingControls.h"
#include "cli/Formats.h"
#include "cli/HistoryFormats.h"
#include "cli/OutputRows.h"
#include "cli/TerminalDisplay.h"
#include "engine/IpAddress.h"
#include "settings/Global.h"

using vantor::settings::OptionsSetting;

namespace {

// Missing values are null, and so are the ports when no port scan ran.
TEST(JsonFormTest, MissingValuesAndPortsWithoutAPortScanAreNull) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.1", 1);
    rows.SetCell(0, 1, "N/A");
    rows.SetCell(0, 2, QStringLiteral("[不知]"));
    rows.SetCell(0, 3, "alice          ");
    rows.SetCell(0, 5, "22,80");
    rows.AddResultRow("10.0.0.2", 0);
    rows.SetCell(1, 1, "N/S");
    vantor::cli::ScanFacts facts{
        "10.0.0.1", "10.0.0.2", QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC),
        1234,       false,      {}};
    for (const bool portScanRan : {false, true}) {
        facts.portScanRan = portScanRan;
        const QJsonObject document =
            QJsonDocument::fromJson(vantor::cli::ResultsAsJson(rows, facts)).object();
        EXPECT_EQ(document["startedAt"].toString(), "2026-01-02T03:04:05.006Z");
        EXPECT_EQ(document["durationMs"].toInteger(), 1234);
        EXPECT_EQ(document["version"].toString(), QLatin1String(vantor::kVersion));
        const QJsonObject live = document["hosts"].toArray()[0].toObject();
        const QJsonObject dead = document["hosts"].toArray()[1].toObject();
        for (const char* key : {"workgroup", "hostName", "mac"}) {
            EXPECT_TRUE(live[key].isNull()) << key;
            EXPECT_TRUE(dead[key].isNull()) << key;
        }
        EXPECT_EQ(live["user"].toString(), "alice");
        EXPECT_TRUE(dead["ports"].isNull());
        if (portScanRan) {
            EXPECT_EQ(live["ports"].toArray(), (QJsonArray{22, 80}));
        } else {
            EXPECT_TRUE(live["ports"].isNull());
        }
    }
}

TEST(CsvFormTest, CellsAreQuotedAndFormulasDisarmed) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.1", 1);
    rows.SetCell(0, 1, "=HYPERLINK(\"x\")");
    rows.SetCell(0, 2, "a,b");
    rows.SetCell(0, 3, "-x");
    rows.SetCell(0, 5, "22,80");
    // The user's label beside the host name, kept as typed, blanks and all.
    rows.SetCell(0, vantor::engine::kColumnLabel, "@Desk, 2 ");
    // NetBIOS names padded to fifteen characters lose their padding.
    rows.AddResultRow("10.0.0.2", 1);
    rows.SetCell(1, 1, "OFFICE         ");
    rows.SetCell(1, 2, "PC-7           ");
    EXPECT_EQ(
        vantor::cli::ResultsAsCsv(rows),
        QByteArray(vantor::cli::kCsvHeader.toUtf8() +
                   "\r\n10.0.0.1,yes,\"'=HYPERLINK(\"\"x\"\")\",\"a,b\",\"'@Desk, 2 \",\"'-x\",,"
                   "\"22,80\",,echo,,\r\n"
                   "10.0.0.2,yes,OFFICE,PC-7,,,,,,echo,,\r\n"));
}

// A large list goes out in pieces of whole lines, every row once and in order,
// and a sink that refuses a piece ends it there.
TEST(CsvFormTest, LargeListComesInPiecesOfWholeLines) {
    vantor::app::ResultModel rows;
    constexpr int kRows = 3000;  // about 100 KB of text: several pieces
    for (int i = 0; i < kRows; ++i) {
        rows.AddResultRow(vantor::engine::IntToIP(0x0A000000u + static_cast<std::uint32_t>(i)), 1);
    }
    rows.SetCell(kRows - 1, vantor::engine::kColumnHostName, "last");
    QStringList pieces;
    EXPECT_TRUE(vantor::app::ProduceCsvText(rows, [&pieces](const QString& piece) {
        pieces << piece;
        return true;
    }));
    ASSERT_GT(pieces.size(), 2);
    for (const QString& piece : pieces) {
        EXPECT_TRUE(piece.endsWith(QStringLiteral("\r\n")));
    }
    const QStringList lines = pieces.join(QString()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), kRows + 2);
    EXPECT_EQ(lines.front(), vantor::cli::kCsvHeader);
    for (int i = 0; i < kRows - 1; ++i) {
        ASSERT_EQ(lines[i + 1],
                  vantor::engine::IntToIP(0x0A000000u + static_cast<std::uint32_t>(i)) +
                      QStringLiteral(",yes,,,,,,,,echo,,"));
    }
    EXPECT_EQ(lines[kRows], QStringLiteral("10.0.11.183,yes,,last,,,,,,echo,,"));
    EXPECT_EQ(QString::fromUtf8(vantor::cli::ResultsAsCsv(rows)), pieces.join(QString()));

    int calls = 0;
    EXPECT_FALSE(vantor::app::ProduceCsvText(rows, [&calls](const QString&) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

// Kind and model as the list derived them from the evidence, with the
// services and the rules that matched; null and empty for a host whose kind
// was not identified. The evidence's texts are cleaned as the cells are.
TEST(KindsFormTest, KindModelServicesAndEvidenceReachCsvAndJson) {
    OptionsSetting.IdentifyKinds = true;
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.1", 1);
    vantor::engine::DeviceEvidence cast;
    cast.services = {"_googlecast._tcp", QString::fromUtf8("_x\0y._tcp", 9)};
    cast.txtModel = QString::fromUtf8("Chrome\0cast Ultra", 17);
    cast.txtModelService = "_googlecast._tcp";
    rows.SetRowEvidence(0, cast);
    rows.AddResultRow("10.0.0.2", 1);
    rows.SetCell(1, vantor::engine::kColumnWorkGroup, "N/A");
    rows.AddResultRow("10.0.0.3", 0);
    const vantor::cli::OutputRows file(rows, true, vantor::cli::CellCleaning::DropNul);

    const QStringList lines =
        QString::fromUtf8(vantor::cli::ResultsAsCsv(file)).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines[0].endsWith(",Answer,Kind,Model"));
    EXPECT_EQ(lines.mid(1), (QStringList{"10.0.0.1,yes,,,,,,,,echo,TV or media player,"
                                         "Chromecast Ultra",
                                         "10.0.0.2,yes,N/A,,,,,,,echo,Unknown,",
                                         "10.0.0.3,no,,,,,,,,none,,", ""}));

    const QJsonArray hosts =
        QJsonDocument::fromJson(vantor::cli::ResultsAsJson(file, {})).object()["hosts"].toArray();
    const QJsonObject tv = hosts[0].toObject();
    EXPECT_EQ(tv["kind"].toString(), "tv");
    EXPECT_EQ(tv["model"].toString(), "Chromecast Ultra");
    EXPECT_EQ(tv["services"].toArray(), (QJsonArray{"_googlecast._tcp", "_xy._tcp"}));
    EXPECT_EQ(tv["evidence"].toArray(),
              (QJsonArray{"TV or media player: announces _googlecast._tcp",
                          "Model from the TXT record of _googlecast._tcp"}));
    const QJsonObject unknown = hosts[1].toObject();
    EXPECT_EQ(unknown["kind"].toString(), "unknown");
    EXPECT_TRUE(unknown["model"].isNull());
    EXPECT_EQ(unknown["evidence"].toArray(), QJsonArray{});
    const QJsonObject dead = hosts[2].toObject();
    EXPECT_TRUE(dead["kind"].isNull());
    EXPECT_EQ(dead["services"].toArray(), QJsonArray{});
    EXPECT_EQ(dead["evidence"].toArray(), QJsonArray{});
}

// Cells from the network on their way out: no control character reaches a
// terminal, no NUL reaches CSV or JSON; dead rows only when asked; by address.
TEST(OutputRowsTest, ControlCharactersNeverReachATerminalNorNulAFile) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.9", 1);
    rows.AddResultRow("10.0.0.10", 0);
    rows.AddResultRow("10.0.0.2", 1);
    rows.SetCell(0, 2, QStringLiteral("EVIL\x1b[2J\u009b31m\x7f\tX"));
    rows.SetCell(0, 3, QString::fromUtf8("nul\0here", 8));

    const vantor::cli::OutputRows terminal(rows, false, vantor::cli::CellCleaning::ForTerminal);
    ASSERT_EQ(terminal.RowCount(), 2);
    EXPECT_EQ(terminal.RowAddress(0), "10.0.0.2");
    EXPECT_EQ(terminal.GetCell(1, 2), QStringLiteral("EVIL\uFFFD[2J\uFFFD31m\uFFFD\uFFFDX"));
    QString text = QString::fromUtf8(vantor::cli::ResultsAsExportText(terminal, {}));
    text.remove(QStringLiteral("\r\n"));
    ASSERT_TRUE(text.contains(QStringLiteral("EVIL\uFFFD[2J")));
    for (const QChar c : text) {
        EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            << "control character " << int(c.unicode()) << " in the text for a terminal";
    }

    const vantor::cli::OutputRows file(rows, true, vantor::cli::CellCleaning::DropNul);
    ASSERT_EQ(file.RowCount(), 3);
    EXPECT_EQ(file.RowAddress(2), "10.0.0.10");
    EXPECT_EQ(file.GetCell(1, 3), "nulhere");
    EXPECT_FALSE(vantor::cli::ResultsAsCsv(file).contains('\0'));
    const QByteArray json = vantor::cli::ResultsAsJson(file, {});
    EXPECT_FALSE(json.contains('\0') || json.contains("\\u0000")) << json.toStdString();
    EXPECT_EQ(file.RepliedCount(), 2);
}

// C1 controls (U+009B acts as ESC [ on a terminal that honours it) and the
// line and paragraph separators from host names, in output that is not for
// a terminal: CSV and text get U+FFFD, JSON escapes them and keeps the
// name; the history's forms alike.
TEST(OutputRowsTest, C1ControlsAndSeparatorsReachNoFileRaw) {
    const QString hostile = QStringLiteral("A\u009b2JB\u2028C\u2029D\u0085E");
    const QString replaced = QStringLiteral("A\uFFFD2JB\uFFFDC\uFFFDD\uFFFDE");
    vantor::app::ResultModel model;
    model.AddResultRow("10.0.0.1", 1);
    model.SetCell(0, vantor::engine::kColumnHostName, hostile);
    const vantor::cli::OutputRows rows(model, false, vantor::cli::CellCleaning::DropNul);
    vantor::history::SavedHost host;
    host.hostName = hostile;
    vantor::history::ScanChanges changes;
    changes.added.push_back(host);
    vantor::history::ScanSummary scan;
    scan.targets = hostile;
    const auto rawCharacters = [](const QString& text) {
        return std::count_if(text.begin(), text.end(), [](QChar c) {
            return (c.unicode() >= 0x80 && c.unicode() <= 0x9F) || c.unicode() == 0x2028 ||
                   c.unicode() == 0x2029;
        });
    };
    using vantor::cli::OutputFormat;
    for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Text, OutputFormat::Json}) {
        const auto clean = vantor::cli::CleanerFor(format, false);
        const QByteArray results = format == OutputFormat::Csv ? vantor::cli::ResultsAsCsv(rows)
                                   : format == OutputFormat::Json
                                       ? vantor::cli::ResultsAsJson(rows, {})
                                       : vantor::cli::ResultsAsExportText(rows, {});
        for (const QByteArray& out :
             {results, vantor::cli::ChangesAs(format, changes, false, clean),
              vantor::cli::ScanListAs(format, {scan}, clean)}) {
            const QString text = QString::fromUtf8(out);
            EXPECT_EQ(rawCharacters(text), 0) << out.toStdString();
            if (format != OutputFormat::Json) {
                EXPECT_TRUE(text.contains(replaced)) << out.toStdString();
                continue;
            }
            QJsonParseError error{};
            const QJsonDocument json = QJsonDocument::fromJson(out, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
            EXPECT_TRUE(json.toJson(QJsonDocument::Compact).contains(hostile.toUtf8()))
                << out.toStdString();
        }
    }
}

TEST(ProgressLineTest, BarPercentAndStatusFitTheTerminal) {
    using vantor::cli::ProgressLine;
    EXPECT_EQ(ProgressLine(5000, "Scanning IP Address...", 80),
              "[####################--------------------]  50%  Scanning IP Address...");
    EXPECT_EQ(ProgressLine(10000, "", 30), "[#####################] 100%");
    EXPECT_EQ(ProgressLine(12000, "x", 30), ProgressLine(10000, "x", 30));
    EXPECT_EQ(ProgressLine(0, "Scanning IP Information...", 40),
              "[-------------------------------]   0%");
    // The full-width colon takes two terminal columns.
    const QString portStatus = QStringLiteral("Scanning 10.0.0.1 Port\uFF1A80");
    EXPECT_TRUE(ProgressLine(0, portStatus, 73).endsWith(" Port"));
    EXPECT_TRUE(ProgressLine(0, portStatus, 74).endsWith(QStringLiteral(" Port\uFF1A")));
    EXPECT_TRUE(ProgressLine(0, "a\x1b[2Jb", 80).endsWith(QStringLiteral("a\uFFFD[2Jb")));
}

// Thousands of changes in a burst (a port scan changes its status for every
// probe) draw at most one frame at once and the latest state a moment later;
// a terminal without escapes gets carriage returns and blanks only.
TEST(ProgressBarTest, RedrawsAreThrottledAndPlainTerminalsGetNoEscapes) {
    for (const bool escapes : {true, false}) {
        QBuffer terminal;
        terminal.open(QIODevice::WriteOnly);
        vantor::cli::TerminalControls controls({"10.0.0.1", "10.0.0.9", false}, {},
                                               {&terminal, 100, escapes}, {});
        controls.SetStatusText("Scanning IP Address...");
        controls.ShowProgress();
        for (int step = 0; step < 10000; ++step) {
            controls.AdvanceProgress(1);
            controls.SetStatusText(QStringLiteral("Scanning 10.0.0.1 Port:%1").arg(step));
        }
        const auto frames = [&terminal] { return terminal.data().count('\r'); };
        EXPECT_EQ(frames(), 1) << terminal.data().toStdString();
        QTRY_COMPARE_WITH_TIMEOUT(frames(), 2, 5000);
        EXPECT_TRUE(terminal.data().contains("100%  Scanning 10.0.0.1 Port:9999"));
        controls.ScanFinished();
        EXPECT_EQ(terminal.data().contains('\x1b'), escapes) << terminal.data().toStdString();
        if (!escapes) {
            // The line is taken away by blanks over its whole width.
            const qsizetype lastFrame = terminal.data().lastIndexOf('\r', -2);
            const qsizetype width =
                vantor::cli::ProgressLine(10000, "Scanning 10.0.0.1 Port:9999", 100).size();
            EXPECT_EQ(terminal.data().mid(lastFrame), '\r' + QByteArray(width, ' ') + '\r');
        }
    }
}

// Over more than 10,000 addresses the bar moves address by address instead
// of standing at 0 % until the sweep ends.
TEST(ProgressBarTest, SweepProgressMovesOverALargeRange) {
    class Positions : public vantor::test::RecordingControls {
    public:
        std::vector<int> seen;
        void AdvanceProgress(int step) override {
            RecordingControls::AdvanceProgress(step);
            seen.push_back(progress);
        }
    };
    vantor::settings::LoadSaveOptionsAt("/dev/null", true, nullptr);
    OptionsSetting.OnlyScanIP = true;
    OptionsSetting.ShowDeadHost = false;
    OptionsSetting.IPTimeout = 300;
    OptionsSetting.ScanThread = 8;
    vantor::app::ResultModel rows;
    Positions controls;
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.63.254";  // 16,382 addresses
    vantor::app::ScanController controller(rows, controls);
    QSignalSpy finished(&controller, &vantor::app::ScanController::finished);
    controller.bStartScanClick();
    ASSERT_TRUE(finished.wait(120000));
    ASSERT_FALSE(controls.seen.empty());
    EXPECT_EQ(controls.seen.back(), 10000);
    const auto midway = std::count_if(controls.seen.begin(), controls.seen.end(), [](int position) {
        return position > 0 && position < 10000;
    });
    EXPECT_GT(midway, 9000);
}

}  // namespace
