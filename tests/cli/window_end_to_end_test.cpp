// The real program's window in a virtual X server, driven as a person would
// with xdotool: the scan started with Ctrl+Alt+S, the results exported
// through the File menu and its save dialog, and the exported file compared
// with the command-line scan of the same range. Everything runs in the test's
// private network namespace and scans loopback only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "helpers/CliRun.h"

namespace {

using vantor::test::CliResult;

constexpr int kPollMs = 500;

// Xvfb on a display number of its own choosing, ended with the object.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const QString& workDir) : numberFile_(workDir + "/display") {
        QFile file(numberFile_);
        file.open(QIODevice::WriteOnly);
        const int fd = file.handle();
        server_.setChildProcessModifier([fd] { ::dup2(fd, 3); });
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start("Xvfb",
                      {"-displayfd", "3", "-screen", "0", "1024x700x24", "-nolisten", "tcp"});
        started_ = server_.waitForStarted(10000);
        file.close();
        started_ = started_ && QTest::qWaitFor([this] { return !ReadNumber().isEmpty(); }, 15000);
        display_ = ":" + ReadNumber();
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

// Accepts and drops connections, so that every probe of the port finds it open.
class OpenPort {
public:
    OpenPort() {
        server_.listen(QHostAddress::AnyIPv4);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->close();
                socket->deleteLater();
            }
        });
    }
    [[nodiscard]] QString Number() const { return QString::number(server_.serverPort()); }

private:
    QTcpServer server_;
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
                                              "^" + QRegularExpression::escape(title) + "$"}))
                         .section('\n', 0, 0)
                         .trimmed();
                return !id.isEmpty();
            },
            20000);
        return id;
    }

    // The window below its address fields: the result list and the status
    // bar, where nothing blinks.
    QByteArray CaptureResults(const VirtualDisplay& x, const QString& window) const {
        const QString geometry =
            QString::fromLatin1(x.Client("xdotool", {"getwindowgeometry", "--shell", window}));
        const int width = geometry.section("WIDTH=", 1).section('\n', 0, 0).toInt();
        const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
        const int top = height / 3;
        return x.Client(
            "import", {"-window", window, "-crop",
                       QStringLiteral("%1x%2+0+%3").arg(width).arg(height - top).arg(top), "-depth",
                       "8", "rgb:-"});
    }

    // Waits until the results have changed from before and then stayed the
    // same for a while: the scan has ended.
    bool WaitForScanEnd(const VirtualDisplay& x, const QString& window, const QByteArray& idle) {
        QByteArray last;
        int unchanged = 0;
        bool changed = false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 120000) {
            QTest::qWait(kPollMs);
            const QByteArray now = CaptureResults(x, window);
            changed = changed || now != idle;
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
            if (changed && unchanged >= 6) {
                return true;
            }
        }
        return false;
    }

    // Opens the File menu with the mouse and picks an item by its mnemonic.
    void ChooseFromFileMenu(const VirtualDisplay& x, const QString& window, const QString& key) {
        x.Client("xdotool", {"mousemove", "--window", window, "16", "10", "click", "1"});
        QTest::qWait(kPollMs);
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
                                                         {"Port", port.Number() + ", 1"},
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("DISPLAY", x.Name());
    environment.insert("TMPDIR", work.path());  // its single-instance socket
    window.setProcessEnvironment(environment);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(program, {});
    ASSERT_TRUE(window.waitForStarted(10000));

    const QString id = FindWindow(x, "Vantor IP Scanner");
    ASSERT_FALSE(id.isEmpty()) << "the main window did not appear";
    QTest::qWait(1500);  // the local address is looked up as the window opens
    // The desktop entry names the window class, so that docks match the two.
    const QSettings entry(
        qEnvironmentVariable("VANTOR_SOURCE_DIR") + "/data/io.github.vantor.IpScanner.desktop",
        QSettings::IniFormat);
    const QString windowClass = entry.value("Desktop Entry/StartupWMClass").toString();
    EXPECT_FALSE(windowClass.isEmpty());
    EXPECT_TRUE(
        x.Client("xprop", {"-id", id, "WM_CLASS"}).contains(("\"" + windowClass + "\"").toUtf8()));
    const QByteArray idle = CaptureResults(x, id);
    ASSERT_FALSE(idle.isEmpty()) << "cannot capture the window";

    x.Client("xdotool", {"windowfocus", "--sync", id});
    x.Client("xdotool", {"key", "--clearmodifiers", "ctrl+alt+s"});
    ASSERT_TRUE(WaitForScanEnd(x, id, idle)) << "the scan did not end";

    const QString screenshot =
        qEnvironmentVariable("VANTOR_BINARY_DIR") + "/docs/screenshot-scan.png";
    QDir().mkpath(QFileInfo(screenshot).path());
    int captured = -1;
    x.Client("import", {"-window", id, "png:" + screenshot}, &captured);
    EXPECT_EQ(captured, 0);

    const QString exported = Path("window-export.txt");
    ChooseFromFileMenu(x, id, "e");
    const QString dialog = FindWindow(x, "Save as Text");
    ASSERT_FALSE(dialog.isEmpty()) << "the save dialog did not appear";
    x.Client("xdotool", {"windowfocus", "--sync", dialog});
    x.Client("xdotool", {"type", "--delay", "10", exported});
    x.Client("xdotool", {"key", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exported).size() > 0; }, 15000))
        << "nothing was exported";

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

    ChooseFromFileMenu(x, id, "x");
    if (!window.waitForFinished(15000)) {
        ADD_FAILURE() << "the window did not close from its File menu";
        window.kill();
        window.waitForFinished(5000);
    }
}

}  // namespace
