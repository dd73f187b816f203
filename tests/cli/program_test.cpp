// The real program from outside, as a shell runs it: exit statuses, standard
// input, the list form's streaming, SIGINT and SIGTERM, the progress bar on a
// terminal of each kind, and the start without a display.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <csignal>

#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "support/Lab.h"

using vantor::test::CliResult;
using vantor::test::RunProgram;

namespace {

QProcessEnvironment WithTerm(const char* term) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("TERM");
    if (term != nullptr) {
        environment.insert("TERM", term);
    }
    return environment;
}

// The program with standard error on a pseudo-terminal of 60 columns, whose
// output collects in terminal.
class OnTerminal {
public:
    OnTerminal(const QStringList& arguments, const QProcessEnvironment& environment) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 60;
        EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        const int slave = slave_;
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        process.start(vantor::test::ProgramPath(), arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        ::close(slave_);
    }
    ~OnTerminal() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        ::close(master_);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    void Drain() {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(master_, chunk, sizeof chunk)) > 0) {
            terminal.append(chunk, got);
        }
    }
    // Drains until the condition holds or the program ends; whether it held.
    bool DrainUntil(const std::function<bool()>& condition, int timeoutMs = 60000) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < timeoutMs) {
            if (process.waitForFinished(20)) {
                Drain();
                return condition();
            }
            Drain();
        }
        return condition();
    }

    QProcess process;
    QByteArray terminal;

private:
    int master_ = -1;
    int slave_ = -1;
};

// Whether the program has taken charge of SIGINT and SIGTERM (caught or
// held back) and its main thread sleeps, i.e. waits on something.
bool WaitsWithStopSignalsTaken(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    const quint64 stopBits = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    quint64 taken = 0;
    bool sleeping = false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:") || line.startsWith("SigBlk:")) {
            taken |= line.mid(7).trimmed().toULongLong(nullptr, 16);
        }
        sleeping = sleeping || (line.startsWith("State:") && line.contains("(sleeping)"));
    }
    return sleeping && (taken & stopBits) == stopBits;
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = vantor::test::ProgramPath();
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString program;
};

const QStringList kQuick{"--no-info", "-t", "300", "--threads", "8"};

// Every exit status but the signals' (below) and refused ICMP's (next test),
// each from the program itself.
TEST_F(ProgramTest, ExitStatusTellsWhatHappened) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(4));
    // A folder the unprivileged user may look into but not write.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("readonly"));
    const QString unwritable = Path("readonly/out.txt");
    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
    };
    const auto fullStdout = [] { ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO); };
    const struct {
        QStringList arguments;
        std::function<void()> modifier;
        int exitCode;
        const char* err;
    } cases[] = {
        {{"127.0.0.1", silent}, {}, vantor::cli::kExitSuccess, ""},
        {{silent}, {}, vantor::cli::kExitNoneAnswered, ""},
        {{"127.0.0.300"},
         {},
         vantor::cli::kExitBadInput,
         "vantor-ipscan: bad target \"127.0.0.300\": \"127.0.0.300\" is not an IPv4 address (four "
         "numbers 0-255 separated by dots) or a host name\n"},
        // Found before the scan: a failure after it would be 4. The time-out
        // would hold the scan for a minute.
        {{"-o", unwritable, "-t", "60000", silent},
         asNobody,
         vantor::cli::kExitBadInput,
         "vantor-ipscan: cannot write the results to \"%1\": "},
        {{"127.0.0.1"},
         fullStdout,
         vantor::cli::kExitWriteFailed,
         "vantor-ipscan: cannot write the results to standard output: No space left on device\n"},
        {{silent}, fullStdout, vantor::cli::kExitWriteFailed, "No space left on device"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunProgram(program, kQuick + c.arguments,
                                            QProcessEnvironment::systemEnvironment(), c.modifier);
        const QString err = QString::fromUtf8(result.err);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.join(' ').toStdString() << "\n"
                                               << err.toStdString();
        const QString expected = QString::fromUtf8(c.err).replace("%1", unwritable);
        EXPECT_TRUE(expected.isEmpty() ? err.isEmpty() : err.contains(expected))
            << "expected: " << expected.toStdString() << "\ngot: " << err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(unwritable));
    EXPECT_TRUE(QDir(Path("readonly")).isEmpty());
}

// Run by root (as with sudo) and by a user without privileges, into a sticky
// folder everyone may write to, where another user planted a link to a third
// user's file and a file of their own: both are refused and left alone. In a
// user's own folder, root writes into the user's file in place, so it stays
// theirs with its mode; the unprivileged user may not write it at all.
TEST_F(ProgramTest, OutputOntoOtherUsersLinksAndFiles) {
    constexpr uid_t kPlanter = 1001;
    constexpr uid_t kOwner = 1002;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const auto make = [this](const QString& name, const QByteArray& text, uid_t owner,
                             mode_t mode) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(Path(name)).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(Path(name)).constData(), mode), 0);
    };
    const auto statOf = [this](const QString& name) {
        struct stat info {};
        EXPECT_EQ(::lstat(QFile::encodeName(Path(name)).constData(), &info), 0);
        return info;
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("shared") && QDir(dir.path()).mkdir("home"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("shared")).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(Path("home")).constData(), kOwner, kOwner), 0);
    make("home/victim.csv", "victim", kOwner, 0644);
    ASSERT_EQ(::symlink(QFile::encodeName(Path("home/victim.csv")).constData(),
                        QFile::encodeName(Path("shared/out.csv")).constData()),
              0);
    ASSERT_EQ(::lchown(QFile::encodeName(Path("shared/out.csv")).constData(), kPlanter, kPlanter),
              0);
    make("shared/theirs.csv", "theirs", kPlanter, 0666);

    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
    };
    const struct {
        const char* who;
        std::function<void()> modifier;
    } users[] = {{"root", {}}, {"nobody", asNobody}};
    for (const auto& user : users) {
        for (const char* name : {"shared/out.csv", "shared/theirs.csv"}) {
            SCOPED_TRACE(std::string(user.who) + " onto " + name);
            const CliResult result = RunProgram(
                program, kQuick + QStringList{"--no-save", "-o", Path(name), "127.0.0.1"},
                QProcessEnvironment::systemEnvironment(), user.modifier);
            EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput);
            EXPECT_EQ(QString::fromUtf8(result.err),
                      "vantor-ipscan: cannot write the results to \"" + Path(name) +
                          "\": it belongs to another user in a folder everyone may write to "
                          "(sticky, world-writable), so it is not written\n");
        }
    }
    EXPECT_EQ(vantor::test::ReadWholeFile(Path("home/victim.csv")), "victim");
    EXPECT_EQ(statOf("home/victim.csv").st_uid, kOwner);
    EXPECT_TRUE(S_ISLNK(statOf("shared/out.csv").st_mode));
    EXPECT_EQ(vantor::test::ReadWholeFile(Path("shared/theirs.csv")), "theirs");

    make("home/scan.csv", "old", kOwner, 0640);
    const QStringList intoHome =
        kQuick +
        QStringList{"--no-save", "--format", "csv", "-o", Path("home/scan.csv"), "127.0.0.1"};
    CliResult result =
        RunProgram(program, intoHome, QProcessEnvironment::systemEnvironment(), asNobody);
    EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput);
    EXPECT_TRUE(result.err.endsWith(": Permission denied\n")) << result.err.toStdString();
    EXPECT_EQ(vantor::test::ReadWholeFile(Path("home/scan.csv")), "old");
    result = RunProgram(program, intoHome);
    EXPECT_EQ(result.exitCode, vantor::cli::kExitSuccess) << result.err.toStdString();
    EXPECT_EQ(vantor::test::CrLfLines(vantor::test::ReadWholeFile(Path("home/scan.csv"))).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,,,,echo,,", ""}));
    EXPECT_EQ(statOf("home/scan.csv").st_uid, kOwner);
    EXPECT_EQ(statOf("home/scan.csv").st_mode & 07777, 0640u);
}

// As a user without privileges, in a fresh namespace whose ping_group_range
// keeps the kernel's default "1 0": no ICMP socket of either kind opens.
TEST_F(ProgramTest, RefusedIcmpExitsWithThreeAndTellsHowToAllowIt) {
    const CliResult result =
        RunProgram(program, {"127.0.0.1"}, QProcessEnvironment::systemEnvironment(), [] {
            if (::unshare(CLONE_NEWNET) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(99);
            }
        });
    EXPECT_EQ(result.exitCode, vantor::cli::kExitIcmpRefused) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    const QString err = QString::fromUtf8(result.err);
    EXPECT_TRUE(err.startsWith("vantor-ipscan: Unable to get ping handle\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""));
    EXPECT_TRUE(err.contains("setcap cap_net_raw+ep " + QFileInfo(program).canonicalFilePath()))
        << err.toStdString();
}

TEST_F(ProgramTest, TargetsFromStandardInputJoinTheCommandLines) {
    const CliResult result =
        RunProgram(program, kQuick + QStringList{"--format", "csv", "-f", "-", "127.0.0.3"},
                   QProcessEnvironment::systemEnvironment(), {}, 60000,
                   "# from a pipe\n127.0.0.9\n\n127.0.0.3\n127.0.0.1\n");
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(vantor::test::CrLfLines(result.out).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,,,,echo,,", "127.0.0.3,yes,,,,,,,,echo,,",
                           "127.0.0.9,yes,,,,,,,,echo,,", ""}));
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();  // no terminal: no bar
}

// The list form writes an answering address the moment it answers, while a
// silent address still holds the scan; SIGTERM then ends the run with 143
// and the lines written so far.
TEST_F(ProgramTest, ListFormStreamsAndSigtermStopsWithTheLinesSoFar) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(9));
    QProcess process;
    process.start(program,
                  {"--format", "list", "-t", "8000", "--threads", "2", silent, "127.0.0.1"});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && process.state() == QProcess::Running && clock.elapsed() < 30000) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    ASSERT_EQ(out, "127.0.0.1\n");
    // The silent address's echo has not timed out yet: the scan is still on.
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), vantor::cli::kExitTerminated);
    EXPECT_EQ(out + process.readAllStandardOutput(), "127.0.0.1\n");
    EXPECT_EQ(process.readAllStandardError(), "");
}

// Ctrl+C (or SIGTERM) in the middle of a sweep: the rows so far are written,
// the bar's line is taken away, and the run ends with 130 (or 143).
TEST_F(ProgramTest, StopSignalWritesPartialResultsAndClearsTheProgressLine) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(5));
    for (const auto& [signal, exitCode] : {std::pair{SIGINT, vantor::cli::kExitInterrupted},
                                           {SIGTERM, vantor::cli::kExitTerminated}}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        OnTerminal run({"--no-info", "-t", "8000", "--threads", "2", silent, "127.0.0.1-100"},
                       WithTerm("xterm"));
        // One worker waits on the silent address; the other has swept every
        // loopback address (their replies are marked at its next claim) when
        // the bar stands at 100 %.
        ASSERT_TRUE(run.DrainUntil([&] { return run.terminal.contains("100%"); }))
            << run.terminal.toStdString();
        ASSERT_EQ(run.process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(run.process.processId()), signal);
        ASSERT_TRUE(run.DrainUntil([&] { return run.process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), exitCode);
        EXPECT_TRUE(run.terminal.endsWith("\r\x1b[K")) << run.terminal.toStdString();
        const QStringList lines = vantor::test::CrLfLines(run.process.readAllStandardOutput());
        ASSERT_GE(lines.size(), 7 + 99 + 1);
        EXPECT_EQ(lines[3], "Scanned IP " + silent + " - 127.0.0.100");
        EXPECT_TRUE(lines[7].startsWith("127.0.0.1 ")) << lines[7].toStdString();
        EXPECT_FALSE(lines.mid(7).join(QLatin1Char('\n')).contains(silent));
    }
}

// Before the scan starts, SIGINT and SIGTERM end the run at once with
// 130 and 143, whatever it waits on: targets from a pipe that stays open,
// a settings file that is a named pipe nobody writes, a name server that
// never answers (asked with a time-out far beyond the test's wait).
TEST_F(ProgramTest, StopSignalsEndTheRunAtOnceBeforeTheScan) {
    const QString fifo = Path("settings.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QUdpSocket silentServer;
    ASSERT_TRUE(silentServer.bind(QHostAddress("127.0.0.54"), 53));
    const vantor::test::ScopedResolverFiles resolver(
        "127.0.0.1 localhost\n", "nameserver 127.0.0.54\noptions timeout:30 attempts:1\n");
    const struct {
        const char* phase;
        QStringList arguments;
        int signal;
        int exitCode;
    } cases[] = {
        {"reading -f -", {"-f", "-"}, SIGINT, vantor::cli::kExitInterrupted},
        {"opening --settings",
         {"--settings", fifo, "127.0.0.1"},
         SIGTERM,
         vantor::cli::kExitTerminated},
        {"resolving a name", {"never-answered.lab"}, SIGINT, vantor::cli::kExitInterrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        QProcess process;
        process.start(program, kQuick + c.arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (!WaitsWithStopSignalsTaken(process.processId()) &&
               process.state() == QProcess::Running && clock.elapsed() < 30000) {
            QThread::msleep(10);
        }
        ASSERT_EQ(process.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        // Far less than the name server's time-out.
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        EXPECT_EQ(process.readAllStandardOutput(), "");
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

// A reader that leaves early (as "| head -1" does) makes the results' write
// fail with EPIPE: told, exit 4, and the scan is still saved. The shell
// leaves SIGPIPE at its default, and so does the child here.
TEST_F(ProgramTest, ClosedPipeOnStandardOutputExitsWithFourAndSavesTheScan) {
    const QString database = Path("history.db");
    const auto closedPipe = [] {
        int ends[2];
        if (::pipe(ends) != 0) {
            ::_exit(99);
        }
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
    };
    for (const char* format : {"csv", "list"}) {
        SCOPED_TRACE(format);
        const CliResult result = RunProgram(
            program,
            kQuick + QStringList{"--history-db", database, "--format", format, "127.0.0.1"},
            QProcessEnvironment::systemEnvironment(), closedPipe);
        EXPECT_EQ(result.exitCode, vantor::cli::kExitWriteFailed);
        EXPECT_EQ(result.err,
                  "vantor-ipscan: cannot write the results to standard output: Broken pipe\n");
    }
    const CliResult history =
        RunProgram(program, {"--history", "--history-db", database, "--format", "csv"});
    EXPECT_EQ(vantor::test::CrLfLines(history.out).size(), 1 + 2 + 1) << history.out.toStdString();
}

// Standard error on a terminal of 60 columns: the bar is drawn in lines that
// fit and taken away before the summary; without a terminal type, or on a
// "dumb" one, it is drawn with carriage returns and blanks, no escapes.
TEST_F(ProgramTest, ProgressBarOnEachKindOfTerminal) {
    for (const char* term : {"xterm", "dumb", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(term == nullptr ? "TERM unset" : term);
        for (const bool quiet : {false, true}) {
            QStringList arguments = kQuick + QStringList{"127.0.0.1-254"};
            if (quiet) {
                arguments << "--quiet";
            }
            OnTerminal run(arguments, WithTerm(term));
            ASSERT_TRUE(run.DrainUntil([&] { return false; }, 60000) ||
                        run.process.state() == QProcess::NotRunning);
            EXPECT_EQ(run.process.exitCode(), 0);
            const QByteArray out = run.process.readAllStandardOutput();
            EXPECT_EQ(vantor::test::CrLfLines(out).size(), 7 + 254 + 1);
            EXPECT_FALSE(out.contains('\x1b'));
            if (quiet) {
                EXPECT_TRUE(run.terminal.isEmpty()) << run.terminal.toStdString();
                continue;
            }
            const QByteArray summary = "254 addresses scanned, 254 listed, 254 replied.\r\n";
            EXPECT_TRUE(run.terminal.endsWith(summary)) << run.terminal.toStdString();
            const QList<QByteArray> frames = run.terminal.split('\r');
            ASSERT_GE(frames.size(), 3) << run.terminal.toStdString();
            for (const QByteArray& frame : frames) {
                EXPECT_LE(QString::fromUtf8(frame).size(), 3 + 59) << frame.toStdString();
            }
            if (term != nullptr && QByteArray(term) == "xterm") {
                EXPECT_TRUE(frames[1].startsWith("\x1b[K[------") &&
                            frames[1].contains("   0%  Scanning I"))
                    << run.terminal.toStdString();
                EXPECT_TRUE(run.terminal.endsWith("\r\x1b[K" + summary));
            } else {
                EXPECT_FALSE(run.terminal.contains('\x1b')) << run.terminal.toStdString();
                EXPECT_TRUE(frames[1].startsWith("[------")) << run.terminal.toStdString();
                // The last frame is blanked out before the summary.
                const QByteArray blanked = frames[frames.size() - 3];
                EXPECT_TRUE(!blanked.isEmpty() && blanked.trimmed().isEmpty())
                    << run.terminal.toStdString();
            }
        }
    }
}

// No display and no arguments: the window cannot open, so the loopback block
// is pinged on the command line instead, and a settings file beside the
// program is not read.
TEST_F(ProgramTest, WithoutDisplayScansLoopbackInstead) {
    const QString copy = Path("vantor-ipscan");
    ASSERT_TRUE(QFile::copy(program, copy));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::AnyIPv4));
    vantor::test::WriteOptionsFile(Path("options.ini"),
                                   {{"Scan Port", "1"},
                                    {"Port", QString::number(server.serverPort())},
                                    {"Show Dead Host", "1"}});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    const CliResult result = RunProgram(copy, {}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.startsWith("No graphical display found")) << result.err.toStdString();
    const QStringList lines = vantor::test::CrLfLines(result.out);
    ASSERT_EQ(lines.size(), 7 + 254 + 1);
    EXPECT_EQ(lines[3], "Scanned IP 127.0.0.1 - 127.0.0.254");
    EXPECT_EQ(lines[7], "127.0.0.1" + QString(11 + 5 * 20, ' '));
    EXPECT_TRUE(lines[260].startsWith("127.0.0.254 "));
}

}  // namespace
