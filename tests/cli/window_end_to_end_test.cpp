// The real program's window in a virtual X server, driven as a person would
// with xdotool: the scan started with Ctrl+Alt+S, the results exported
// through the File menu and its save dialog, and the exported file compared
// with the command-line scan of the same range; and many starts at once,
// which must leave one window per display. Everything runs in the test's
// private network namespace and scans loopback only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "helpers/CliRun.h"
#include "support/QtPrinters.h"

namespace {

using vantor::test::CliResult;

// Xvfb on a display number of its own choosing, ended with the object.
class VirtualDisplay {
public:
    VirtualDisplay(const QString& workDir, const QString& tag = QStringLiteral("display"))
        : numberFile_(workDir + "/" + tag) {
        QFile file(numberFile_);
        file.open(QIODevice::WriteOnly);
        const int fd = file.handle();
        server_.setChildProcessModifier([fd] { ::dup2(fd, 3); });
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -noreset: a server regenerates when its last client leaves, and a
        // client that connects meanwhile is turned away.
        server_.start("Xvfb", {"-displayfd", "3", "-noreset", "-screen", "0", "1024x700x24",
                               "-nolisten", "tcp"});
        started_ = server_.waitForStarted(10000);
        file.close();
        started_ = started_ && QTest::qWaitFor([this] { return !ReadNumber().isEmpty(); }, 15000);
        display_ = ":" + ReadNumber();
        // A client that really connects shows the server is ready for the
        // program, whatever the load on the machine.
        started_ = started_ && QTest::qWaitFor(
                                   [this] {
                                       int code = -1;
                                       Client("xdpyinfo", {}, &code);
                                       return code == 0;
                                   },
                                   15000);
    }
    ~VirtualDisplay() {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    [[nodiscard]] bool IsRunning() const { return started_; }
    [[nodiscard]] const QString& Name() const { return display_; }

    // Runs an X client on this display to its end; its standard output.
    QByteArray Client(const QString& program, const QStringList& arguments,
                      int* exitCode = nullptr) const {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        client.setProcessEnvironment(environment);
        client.start(program, arguments);
        const bool ended = client.waitForFinished(20000);
        if (exitCode != nullptr) {
            *exitCode =
                ended && client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
        }
        return client.readAllStandardOutput();
    }

private:
    QString ReadNumber() const {
        QFile file(numberFile_);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                              : QString();
    }

    QString numberFile_;
    QProcess server_;
    bool started_ = false;
    QString display_;
};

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

    QTemporaryDir work;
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

}  // namespace
