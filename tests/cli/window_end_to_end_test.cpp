// The real program's window in a virtual X server, driven as a person would
// with xdotool: a range clicked and typed into the address edits, a row's
// address copied from its context menu, the filter, Esc in the options; the
// scan started with Ctrl+Alt+S, the results exported
// through the File menu and its save dialog, and the exported file compared
// with the command-line scan of the same range; two scans of a lab with a
// host stopped and one started between them, the changes read as a screen
// reader reads them; a home's printer, TV, router and NAS among hostile hosts,
// each shown by kind and model in the window's list as a screen reader reads
// it and on the command line; and many starts at once, which must leave one
// window per display. Everything runs in the test's private network namespace and scans
// loopback or the test's own lab hosts only.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "helpers/CliRun.h"
#include "helpers/HomeLab.h"
#include "helpers/VirtualDisplay.h"
#include "support/AccessibleTree.h"
#include "support/FreshDataHome.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"
#include "support/SessionBus.h"

namespace {

using vantor::test::CliResult;
using vantor::test::VirtualDisplay;
namespace home = vantor::test::home;
using namespace std::chrono_literals;

// Accepts and drops connections, so that every probe of the port finds it
// open, and counts them.
class OpenPort {
public:
    OpenPort() {
        server_.listen(QHostAddress::AnyIPv4);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++accepted_;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    [[nodiscard]] QString Number() const { return QString::number(server_.serverPort()); }
    [[nodiscard]] int Accepted() const { return accepted_; }

private:
    QTcpServer server_;
    int accepted_ = 0;
};

// The program's environment on a display: settings beside the program, its
// single-instance files in a runtime folder of the test's own.
QProcessEnvironment ProgramEnvironment(const QString& display, const QString& runtimeDir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("DISPLAY", display);
    environment.insert("XDG_RUNTIME_DIR", runtimeDir);
    return environment;
}

// The program started on a display with a screen reader's view of it: a
// session bus of the test's own with the accessibility bus on it.
class ReadableProgram {
public:
    ReadableProgram(const QString& program, QProcessEnvironment environment)
        : session_([&environment] {
              environment.remove("AT_SPI_BUS_ADDRESS");
              return environment;
          }()) {
        static int made = 0;
        accessibilityName_ = QStringLiteral("screen-reader-accessibility-%1").arg(++made);
        if (session_.Address().isEmpty()) {
            return;
        }
        const QString address =
            vantor::test::StartAccessibilityBus(session_.Connect("screen-reader"));
        if (address.isEmpty()) {
            return;
        }
        accessibility_ = QDBusConnection::connectToBus(address, accessibilityName_);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", session_.Address());
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(program, {});
        started_ = accessibility_.isConnected() && process_.waitForStarted(10000);
    }
    ~ReadableProgram() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        QDBusConnection::disconnectFromBus(accessibilityName_);
    }
    ReadableProgram(const ReadableProgram&) = delete;
    ReadableProgram& operator=(const ReadableProgram&) = delete;

    [[nodiscard]] bool Started() const { return started_; }
    [[nodiscard]] QProcess& Process() { return process_; }
    [[nodiscard]] qint64 Pid() const { return process_.processId(); }
    [[nodiscard]] const std::vector<vantor::test::AccessibleNode>& Nodes() const { return nodes_; }
    // The first table of the last reading, read cell by cell.
    [[nodiscard]] vantor::test::AccessibleTable Table() const {
        return vantor::test::FirstTable(accessibility_, nodes_);
    }
    [[nodiscard]] QRect Extents(const vantor::test::AccessibleNode& node) const {
        return vantor::test::ScreenExtents(accessibility_, node);
    }

    // Reads the window again and again until an object whose name starts
    // with text shows; Nodes() keeps the last reading.
    bool Shows(const QString& text, int timeoutMs = 60000) {
        return QTest::qWaitFor(
            [&] {
                nodes_ = vantor::test::AccessibleNodesOf(accessibility_, Pid());
                return vantor::test::FindNode(nodes_, text) != nullptr;
            },
            timeoutMs);
    }
    // The middle of the object named so on the screen; a null point when
    // it does not show.
    QPoint MiddleOf(const QString& name) {
        if (!Shows(name, 20000)) {
            return {};
        }
        return vantor::test::ScreenExtents(accessibility_, *vantor::test::FindNode(nodes_, name))
            .center();
    }

private:
    vantor::test::SessionBus session_;
    QString accessibilityName_;
    QDBusConnection accessibility_{QString()};
    QProcess process_;
    std::vector<vantor::test::AccessibleNode> nodes_;
    bool started_ = false;
};

class WindowEndToEndTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }

    QString Path(const QString& name) const { return work.filePath(name); }

    QString FindWindow(const VirtualDisplay& x, const QString& title) const {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                id = QString::fromLatin1(
                         x.Client("xdotool", {"search", "--onlyvisible", "--name",
                                              "^" + QRegularExpression::escape(title)}))
                         .section('\n', 0, 0)
                         .trimmed();
                return !id.isEmpty();
            },
            20000);
        return id;
    }

    // The title bar text, exactly as the desktop shows it.
    static QString WindowName(const VirtualDisplay& x, const QString& window) {
        return QString::fromUtf8(x.Client("xdotool", {"getwindowname", window})).trimmed();
    }

    // The program's windows on screen: its main window, dialogs, menus and
    // any other popup.
    static QStringList VisibleWindows(const VirtualDisplay& x, qint64 pid) {
        return QString::fromLatin1(
                   x.Client("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}))
            .split('\n', Qt::SkipEmptyParts);
    }

    QString RuntimeDir() const {
        const QString dir = Path("runtime");
        QDir().mkpath(dir);
        QFile::setPermissions(
            dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return dir;
    }

    // Opens the File menu with the mouse and picks an item by its mnemonic.
    static void ChooseFromFileMenu(const VirtualDisplay& x, const QString& window, qint64 pid,
                                   const QString& key) {
        const int before = static_cast<int>(VisibleWindows(x, pid).size());
        x.Client("xdotool", {"mousemove", "--window", window, "16", "10", "click", "1"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleWindows(x, pid).size() > before; }, 10000))
            << "the File menu did not open";
        x.Client("xdotool", {"key", key});
    }

    // The program, with these settings beside it, on a display of its own
    // with a screen reader's view of it; its main window's id in windowId.
    void OpenReadableWindow(const QMap<QString, QString>& options) {
        const QString program = Path("vantor-ipscan");
        // A test may have run the copy on the command line first.
        ASSERT_TRUE(QFile::exists(program) || QFile::copy(vantor::test::ProgramPath(), program));
        vantor::test::WriteOptionsFile(Path("options.ini"), options);
        display = std::make_unique<VirtualDisplay>(work.path());
        ASSERT_TRUE(display->IsRunning()) << "Xvfb did not start";
        reader = std::make_unique<ReadableProgram>(
            program, ProgramEnvironment(display->Name(), RuntimeDir()));
        ASSERT_TRUE(reader->Started()) << "the program or the accessibility bus did not start";
        windowId = FindWindow(*display, "Vantor IP Scanner");
        ASSERT_FALSE(windowId.isEmpty()) << "the main window did not appear";
    }

    // File, Exit, and the program ends (or is ended, and the test fails).
    void ExitFromFileMenu() {
        QProcess& window = reader->Process();
        ChooseFromFileMenu(*display, windowId, reader->Pid(), "x");
        if (!window.waitForFinished(15000)) {
            ADD_FAILURE() << "the window did not close from its File menu";
            window.kill();
            window.waitForFinished(5000);
        }
    }

    vantor::test::FreshDataHome dataHome;  // the scan history of this test alone
    QTemporaryDir work;
    // Made by OpenReadableWindow; the program ends before its display.
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<ReadableProgram> reader;
    QString windowId;
};

TEST_F(WindowEndToEndTest, ExportOfAScanStartedByShortcutMatchesTheCommandLine) {
    const QString program = Path("vantor-ipscan");
    ASSERT_TRUE(QFile::copy(vantor::test::ProgramPath(), program));
    OpenPort port;
    // The program keeps its settings beside itself in a folder it may write.
    vantor::test::WriteOptionsFile(Path("options.ini"), {{"FirstIP", "127.0.0.1"},
                                                         {"EndIP", "127.0.0.20"},
                                                         {"Only Scan IP", "0"},
                                                         {"Scan Port", "1"},
                                                         // The scan's last probe is the
                                                         // last host's open port.
                                                         {"Port", "1, " + port.Number()},
                                                         {"Show Dead Host", "1"},
                                                         {"IP Timeout", "1000"},
                                                         {"Port Timeout", "200"},
                                                         {"Scan Thread", "10"}});
    {
        QFile settings(Path("options.ini"));
        settings.open(QIODevice::Append);
        settings.write("[Window]\r\nState=1\r\nLeft=0\r\nTop=0\r\nWidth=800\r\nHeight=560\r\n");
    }
    ASSERT_TRUE(QFile::copy(Path("options.ini"), Path("command-line.ini")));

    VirtualDisplay x(work.path());
    ASSERT_TRUE(x.IsRunning()) << "Xvfb did not start";
    QProcess window;
    window.setProcessEnvironment(ProgramEnvironment(x.Name(), RuntimeDir()));
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(program, {});
    ASSERT_TRUE(window.waitForStarted(10000));

    const QString id = FindWindow(x, "Vantor IP Scanner");
    ASSERT_FALSE(id.isEmpty()) << "the main window did not appear";
    // Each window shows its own caption, nothing added.
    EXPECT_EQ(WindowName(x, id), "Vantor IP Scanner");
    const qint64 pid = window.processId();
    // The desktop entry names the window class, so that docks match the two.
    const QSettings entry(
        qEnvironmentVariable("VANTOR_SOURCE_DIR") + "/data/io.github.vantor.IpScanner.desktop",
        QSettings::IniFormat);
    const QString windowClass = entry.value("Desktop Entry/StartupWMClass").toString();
    EXPECT_FALSE(windowClass.isEmpty());
    EXPECT_TRUE(
        x.Client("xprop", {"-id", id, "WM_CLASS"}).contains(("\"" + windowClass + "\"").toUtf8()));

    x.Client("xdotool", {"windowfocus", "--sync", id});
    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    // Every host's open port probed: the scan has made its last probe.
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.Accepted() >= 20; }, 120000))
        << "the scan did not reach every host's open port";

    const QString screenshot =
        qEnvironmentVariable("VANTOR_BINARY_DIR") + "/docs/screenshot-scan.png";
    QDir().mkpath(QFileInfo(screenshot).path());
    int captured = -1;
    x.Client("import", {"-window", id, "png:" + screenshot}, &captured);
    EXPECT_EQ(captured, 0);

    const QString exported = Path("window-export.txt");
    ChooseFromFileMenu(x, id, pid, "e");
    const QString dialog = FindWindow(x, "Save as Text");
    ASSERT_FALSE(dialog.isEmpty()) << "the save dialog did not appear";
    EXPECT_EQ(WindowName(x, dialog), "Save as Text");
    x.Client("xdotool", {"windowfocus", "--sync", dialog});
    x.Client("xdotool", {"type", "--delay", "10", exported});
    x.Client("xdotool", {"key", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exported).size() > 0; }, 15000))
        << "nothing was exported";
    // The dialog is gone and has left nothing of its own on screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleWindows(x, pid) == QStringList{id}; }, 10000))
        << VisibleWindows(x, pid).join(' ').toStdString();

    const CliResult cli = vantor::test::RunProgram(
        program, {"--settings", Path("command-line.ini"), "127.0.0.1-127.0.0.20"});
    ASSERT_EQ(cli.exitCode, 0) << cli.err.toStdString();
    const QByteArray file = vantor::test::ReadWholeFile(exported);
    EXPECT_EQ(file.toStdString(), cli.out.toStdString());
    const QList<QByteArray> lines = file.split('\n');
    ASSERT_EQ(lines.size(), 7 + 20 + 1);
    for (int row = 7; row < 27; ++row) {
        EXPECT_TRUE(lines[row].trimmed().endsWith(port.Number().toLatin1())) << lines[row].data();
    }

    ChooseFromFileMenu(x, id, pid, "x");
    if (!window.waitForFinished(15000)) {
        ADD_FAILURE() << "the window did not close from its File menu";
        window.kill();
        window.waitForFinished(5000);
    }
}

// Every accessible object of that name.
std::vector<vantor::test::AccessibleNode> Named(
    const std::vector<vantor::test::AccessibleNode>& nodes, const QString& name) {
    std::vector<vantor::test::AccessibleNode> named;
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(named),
                 [&](const auto& node) { return node.name == name; });
    return named;
}

// Two scans of the same lab range, a host stopped and another started
// between them: after the second the window lists the stopped host as gone
// and the started one as new. Read as a screen reader reads the window (the
// summary beside "Scan Finish!" and each row's mark), and in the export.
TEST_F(WindowEndToEndTest, SecondScanMarksTheStoppedHostGoneAndTheStartedHostNew) {
    vantor::test::Lab lab;
    const auto& leaving = lab.AddHost();  // 10.200.0.10
    const auto& staying = lab.AddHost();  // 10.200.0.11
    ASSERT_TRUE(vantor::test::AnswersEcho(leaving.address) &&
                vantor::test::AnswersEcho(staying.address));
    ASSERT_NO_FATAL_FAILURE(OpenReadableWindow({{"FirstIP", "10.200.0.10"},
                                                {"EndIP", "10.200.0.12"},
                                                {"Only Scan IP", "1"},
                                                {"Scan Port", "0"},
                                                {"Show Dead Host", "0"},
                                                {"IP Timeout", "1000"}}));
    const VirtualDisplay& x = *display;
    const qint64 pid = reader->Pid();
    const QString& id = windowId;

    const auto shows = [&](const QString& text) { return reader->Shows(text); };
    x.Client("xdotool", {"windowfocus", "--sync", id});
    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    ASSERT_TRUE(shows("Scan Finish!")) << "the first scan did not finish";
    EXPECT_EQ(vantor::test::FindNode(reader->Nodes(), " new, "), nullptr)
        << "a first scan marks nothing";

    lab.Disconnect(leaving);              // answers neither echo nor ARP any more
    const auto& started = lab.AddHost();  // 10.200.0.12
    ASSERT_TRUE(vantor::test::AnswersEcho(started.address));
    x.Client("xdotool", {"windowfocus", "--sync", id});
    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    ASSERT_TRUE(shows("1 new, 1 gone since ")) << "the second scan's summary did not appear";

    // Each row's mark, as its address cell describes it beside its answer.
    const struct {
        const char* address;
        const char* mark;  // nullptr: unmarked
    } rows[] = {{"10.200.0.10", "Gone: "}, {"10.200.0.11", nullptr}, {"10.200.0.12", "New: "}};
    for (const auto& row : rows) {
        const auto named = Named(reader->Nodes(), row.address);
        ASSERT_FALSE(named.empty()) << row.address << " is not listed";
        const auto carries = [&](const QString& text) {
            return std::any_of(named.begin(), named.end(),
                               [&](const auto& node) { return node.description.contains(text); });
        };
        if (row.mark != nullptr) {
            EXPECT_TRUE(carries(row.mark)) << row.address;
        } else {
            EXPECT_FALSE(carries("Gone: ") || carries("New: ")) << row.address;
        }
    }

    // The export lists the gone host beside the two that answer, though dead
    // hosts are not shown.
    const QString exported = Path("changes-export.txt");
    ChooseFromFileMenu(x, id, pid, "e");
    const QString dialog = FindWindow(x, "Save as Text");
    ASSERT_FALSE(dialog.isEmpty()) << "the save dialog did not appear";
    x.Client("xdotool", {"windowfocus", "--sync", dialog});
    x.Client("xdotool", {"type", "--delay", "10", exported});
    x.Client("xdotool", {"key", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exported).size() > 0; }, 15000))
        << "nothing was exported";
    std::set<QString> listed;
    const QList<QByteArray> lines = vantor::test::ReadWholeFile(exported).split('\n');
    for (qsizetype line = 7; line < lines.size(); ++line) {
        const QString address = QString::fromUtf8(lines[line]).section(' ', 0, 0).trimmed();
        if (!address.isEmpty()) {
            listed.insert(address);
        }
    }
    EXPECT_EQ(listed, (std::set<QString>{"10.200.0.10", "10.200.0.11", "10.200.0.12"}));

    ExitFromFileMenu();
}

// A lab host labelled on the command line answers at another address in the
// next scan: the window, read as a screen reader reads it, shows it moved
// (not gone plus new) with its label, which follows its hardware address.
TEST_F(WindowEndToEndTest, LabelledHostThatMovesIsShownMovedWithItsLabel) {
    vantor::test::Lab lab;
    const auto& before = lab.AddHost();  // 10.200.0.10
    lab.SetHardwareAddress(before, "00:0c:29:00:00:aa");
    ASSERT_TRUE(vantor::test::AnswersEcho(before.address));
    const QString program = Path("vantor-ipscan");
    ASSERT_TRUE(QFile::copy(vantor::test::ProgramPath(), program));
    // The host-information pass reads the hardware address from the neighbour table.
    const QMap<QString, QString> options{{"FirstIP", "10.200.0.10"}, {"EndIP", "10.200.0.12"},
                                         {"Only Scan IP", "0"},      {"Scan Port", "0"},
                                         {"Show Dead Host", "0"},    {"IP Timeout", "1000"}};
    vantor::test::WriteOptionsFile(Path("options.ini"), options);
    const CliResult labelled =
        vantor::test::RunProgram(program, {"--label", "00-0C-29-00-00-AA=Lab printer"});
    ASSERT_EQ(labelled.exitCode, 0) << labelled.err.toStdString();
    ASSERT_NO_FATAL_FAILURE(OpenReadableWindow(options));
    const VirtualDisplay& x = *display;

    x.Client("xdotool", {"windowfocus", "--sync", windowId});
    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    ASSERT_TRUE(reader->Shows("Lab printer")) << "the first scan did not show the label";

    lab.Disconnect(before);
    const auto& after = lab.AddHost();  // 10.200.0.11
    lab.SetHardwareAddress(after, "00:0c:29:00:00:aa");
    ASSERT_TRUE(vantor::test::AnswersEcho(after.address));
    x.Client("xdotool", {"windowfocus", "--sync", windowId});
    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    ASSERT_TRUE(reader->Shows("0 new, 0 gone, 1 moved since "))
        << "the second scan's summary did not appear";
    ASSERT_TRUE(reader->Shows("Lab printer")) << "the label is not shown after the move";
    EXPECT_TRUE(Named(reader->Nodes(), "10.200.0.10").empty()) << "the old address is listed";
    const auto moved = Named(reader->Nodes(), "10.200.0.11");
    EXPECT_TRUE(std::any_of(moved.begin(), moved.end(), [](const auto& node) {
        return node.description.contains("Moved: answered at 10.200.0.10");
    })) << "10.200.0.11 is not marked moved";

    ExitFromFileMenu();
}

// What a user does first: clicks into the range's octets and types over the
// addresses the settings filled in, scans, copies a row's address from its
// context menu, filters the list, and leaves the options with Esc. Read as a
// screen reader reads the window, and the clipboard as another program does.
TEST_F(WindowEndToEndTest, ClickTypedRangeRowCopyFilterAndEscapeFromOptions) {
    // Octets of other lengths than those typed over them: a click that left
    // the caret among the digits would show.
    ASSERT_NO_FATAL_FAILURE(OpenReadableWindow({{"FirstIP", "10.9.9.50"},
                                                {"EndIP", "10.9.9.60"},
                                                {"Only Scan IP", "1"},
                                                {"Scan Port", "0"},
                                                {"Show Dead Host", "0"},
                                                {"IP Timeout", "1000"}}));
    const VirtualDisplay& x = *display;
    const qint64 pid = reader->Pid();
    const QString& id = windowId;
    x.Client("xdotool", {"windowfocus", "--sync", id});
    const auto clickAt = [&x](const QPoint& at, const char* button) {
        x.Client("xdotool",
                 {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", button});
    };

    const struct {
        const char* octet;
        const char* typed;
    } entries[] = {{"IP Range From, octet 1", "127.0.0.1"}, {"IP Range To, octet 1", "127.0.0.3"}};
    for (const auto& entry : entries) {
        const QPoint at = reader->MiddleOf(entry.octet);
        ASSERT_FALSE(at.isNull()) << entry.octet << " is not on the screen";
        clickAt(at, "1");
        x.Client("xdotool", {"type", "--delay", "30", entry.typed});
    }
    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    ASSERT_TRUE(reader->Shows("Scan Finish!")) << "the scan did not finish";
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        EXPECT_FALSE(Named(reader->Nodes(), address).empty()) << address << " is not listed";
    }

    // Copy Address from the row's context menu.
    const QPoint row = reader->MiddleOf("127.0.0.2");
    ASSERT_FALSE(row.isNull());
    clickAt(row, "3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return VisibleWindows(x, pid).size() > 1; }, 10000))
        << "the context menu did not open";
    x.Client("xdotool", {"key", "a"});
    QByteArray clipboard;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            clipboard = x.Client("xsel", {"--clipboard", "--output"});
            return clipboard == "127.0.0.2";
        },
        10000))
        << "the clipboard holds \"" << clipboard.toStdString() << "\"";

    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+f"});
    x.Client("xdotool", {"type", "--delay", "30", "0.0.3"});
    EXPECT_TRUE(reader->Shows("1 of 3 rows", 20000)) << "the filter did not tell the rows shown";

    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+o"});
    const QString options = FindWindow(x, "Options");
    ASSERT_FALSE(options.isEmpty()) << "the options did not open";
    x.Client("xdotool", {"windowfocus", "--sync", options});
    x.Client("xdotool", {"key", "Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return VisibleWindows(x, pid) == QStringList{id}; }, 10000))
        << "Esc left the options open";
    EXPECT_EQ(reader->Process().state(), QProcess::Running);

    ChooseFromFileMenu(x, id, pid, "x");
    EXPECT_TRUE(reader->Process().waitForFinished(15000))
        << "the window did not close from its File menu";
}

// Starts made all at once: exactly one becomes the running window, every
// other one hands over to it and ends with 0; a start on another display
// opens a window of its own there.
TEST_F(WindowEndToEndTest, SimultaneousStartsLeaveOneWindowPerDisplay) {
    constexpr int kStarts = 80;
    const QString program = Path("vantor-ipscan");
    ASSERT_TRUE(QFile::copy(vantor::test::ProgramPath(), program));
    vantor::test::WriteOptionsFile(Path("options.ini"),
                                   {{"FirstIP", "127.0.0.1"}, {"EndIP", "127.0.0.1"}});
    VirtualDisplay x(work.path());
    ASSERT_TRUE(x.IsRunning()) << "Xvfb did not start";
    const QString runtime = RuntimeDir();

    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < kStarts; ++i) {
        auto start = std::make_unique<QProcess>();
        start->setProcessEnvironment(ProgramEnvironment(x.Name(), runtime));
        start->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        start->start(program, {});
        starts.push_back(std::move(start));
    }
    const auto running = [&] {
        return std::count_if(starts.begin(), starts.end(), [](const auto& start) {
            return start->state() != QProcess::NotRunning;
        });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return running() <= 1; }, 90000));
    ASSERT_EQ(running(), 1);
    qint64 holder = 0;
    for (const auto& start : starts) {
        if (start->state() != QProcess::NotRunning) {
            holder = start->processId();
            continue;
        }
        EXPECT_EQ(start->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start->exitCode(), 0);
    }
    const QString id = FindWindow(x, "Vantor IP Scanner");
    ASSERT_FALSE(id.isEmpty()) << "no window appeared";
    EXPECT_EQ(VisibleWindows(x, holder), QStringList{id});
    const QStringList allWindows =
        QString::fromLatin1(
            x.Client("xdotool", {"search", "--onlyvisible", "--name", "^Vantor IP Scanner$"}))
            .split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(allWindows, QStringList{id});

    QDir().mkpath(Path("second"));
    VirtualDisplay y(Path("second"));
    ASSERT_TRUE(y.IsRunning()) << "the second Xvfb did not start";
    QProcess other;
    other.setProcessEnvironment(ProgramEnvironment(y.Name(), runtime));
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.start(program, {});
    EXPECT_FALSE(FindWindow(y, "Vantor IP Scanner").isEmpty())
        << "a start on display " << y.Name().toStdString() << " beside " << x.Name().toStdString()
        << " opened no window there";
    EXPECT_EQ(other.state(), QProcess::Running);

    for (auto& start : starts) {
        start->terminate();
        start->waitForFinished(10000);
    }
    other.terminate();
    other.waitForFinished(10000);
}

// A home's printer, TV, router and NAS, scanned with the ports 22, 80, 443
// and 8080, each shown by kind and model: in the window, read as a screen
// reader reads its table, and on the command line in CSV and JSON with the
// services and the evidence. The hostile hosts change nothing else: their
// rows tell nothing, and no LOCATION elsewhere is followed.
TEST_F(WindowEndToEndTest, HomeLabShowsEachDeviceByKindAndModel) {
    home::HomeLab home;
    ASSERT_TRUE(home.Ready()) << "the lab's devices did not come up";
    const std::vector<home::Expected> expected = home::ExpectedRows(home);
    const QString range = QStringLiteral("10.200.0.10-10.200.0.18");
    const QString program = Path("vantor-ipscan");
    ASSERT_TRUE(QFile::copy(vantor::test::ProgramPath(), program));

    const CliResult csv = vantor::test::RunProgramServing(
        program, {"-q", "--no-save", "-p", home::kPorts, "--format", "csv", range});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    QList<QStringList> records = vantor::test::CsvRecords(csv.out);
    ASSERT_FALSE(records.isEmpty());
    const QStringList header = records.takeFirst();
    for (const home::Expected& row : expected) {
        const auto record = std::find_if(records.begin(), records.end(), [&](const auto& cells) {
            return cells.value(0) == row.address;
        });
        ASSERT_NE(record, records.end()) << row.address.toStdString() << " is not in the CSV";
        EXPECT_EQ(record->value(header.indexOf("Kind")), row.kind)
            << record->join(',').toStdString();
        EXPECT_EQ(record->value(header.indexOf("Model")), row.model)
            << record->join(',').toStdString();
    }

    const CliResult json = vantor::test::RunProgramServing(
        program, {"-q", "--no-save", "-p", home::kPorts, "--format", "json", range});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    QHash<QString, QJsonObject> hosts;
    for (const QJsonValue& host : QJsonDocument::fromJson(json.out)["hosts"].toArray()) {
        hosts.insert(host["address"].toString(), host.toObject());
    }
    for (const home::Expected& row : expected) {
        const QString& address = row.address;
        SCOPED_TRACE(address.toStdString());
        ASSERT_TRUE(hosts.contains(address)) << "not in the JSON";
        const QJsonObject host = hosts.value(address);
        EXPECT_EQ(host["kind"].toString(), row.kindCode);
        EXPECT_EQ(host["model"].toString(), row.model);
        EXPECT_EQ(host["model"].isNull(), row.model.isEmpty());
        EXPECT_EQ(host["services"].toVariant().toStringList(), row.services);
        const QStringList evidence = host["evidence"].toVariant().toStringList();
        if (row.evidence.isEmpty()) {
            EXPECT_TRUE(evidence.isEmpty()) << evidence.join(" | ").toStdString();
            continue;
        }
        ASSERT_FALSE(evidence.isEmpty());
        EXPECT_EQ(evidence.front(), row.evidence.front());
        for (const QString& line : row.evidence) {
            EXPECT_TRUE(evidence.contains(line))
                << line.toStdString() << " not in: " << evidence.join(" | ").toStdString();
        }
    }

    ASSERT_NO_FATAL_FAILURE(OpenReadableWindow({{"FirstIP", "10.200.0.10"},
                                                {"EndIP", "10.200.0.18"},
                                                {"Only Scan IP", "0"},
                                                {"Scan Port", "1"},
                                                {"Port", home::kPorts},
                                                {"Show Dead Host", "0"},
                                                {"IP Timeout", "1000"},
                                                {"Port Timeout", "300"},
                                                {"Extended Host Info", "1"},
                                                {"Identify Device Kinds", "1"}}));
    display->Client("xdotool", {"windowfocus", "--sync", windowId});
    display->Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    ASSERT_TRUE(reader->Shows("Scan Finish!")) << "the scan did not finish";
    const vantor::test::AccessibleTable table = reader->Table();
    const int addressColumn = table.Column("IP Address");
    const int kindColumn = table.Column("Kind");
    const int modelColumn = table.Column("Model");
    ASSERT_GE(addressColumn, 0) << table.headers.join(", ").toStdString();
    ASSERT_GE(kindColumn, 0) << table.headers.join(", ").toStdString();
    ASSERT_GE(modelColumn, 0) << table.headers.join(", ").toStdString();
    for (const home::Expected& row : expected) {
        const QString& address = row.address;
        SCOPED_TRACE(address.toStdString());
        const std::vector<vantor::test::AccessibleNode>* cells =
            table.RowWith(addressColumn, address);
        ASSERT_NE(cells, nullptr) << "not in the window's list";
        EXPECT_EQ((*cells)[kindColumn].name, row.kind);
        EXPECT_EQ((*cells)[modelColumn].name, row.model);
        // Shown, not merely held: a hidden column's cells have no place on screen.
        EXPECT_FALSE(reader->Extents((*cells)[kindColumn]).isEmpty());
        EXPECT_FALSE(reader->Extents((*cells)[modelColumn]).isEmpty());
    }
    EXPECT_FALSE(home.DecoyWasContacted()) << "a LOCATION on another host was followed";
    ExitFromFileMenu();
}

}  // namespace
