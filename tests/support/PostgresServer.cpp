#include "PostgresServer.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "Lab.h"

namespace vantor::test {
namespace {

// The server's programs are not on PATH on a fresh Debian machine.
QString ServerBinaries() {
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (!config.waitForFinished(10000) || config.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
}

int FreePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return probe.serverPort();
}

// Local connections as anyone; over TCP "keeper" by password alone.
constexpr char kHba[] =
    "local all all trust\n"
    "host all keeper 127.0.0.1/32 scram-sha-256\n"
    "host all all 127.0.0.1/32 trust\n";

// The parent and the state letter of a process; nothing when it is gone.
std::optional<std::pair<pid_t, char>> ParentAndState(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2 || fields[0].isEmpty()) {
        return std::nullopt;
    }
    return std::pair{static_cast<pid_t>(fields[1].toInt()), fields[0][0]};
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        const auto process = number ? ParentAndState(pid) : std::nullopt;
        if (process && process->first == parent) {
            children.push_back(pid);
        }
    }
    return children;
}

// Reaped: a new postmaster takes a zombie's pid in its lock file for a
// server still running.
bool Ended(pid_t pid) {
    return !ParentAndState(pid).has_value();
}

}  // namespace

PostgresServer::PostgresServer() : bin_(ServerBinaries()), port_(FreePort()) {
    const passwd* postgres = ::getpwnam("postgres");
    if (bin_.isEmpty() || postgres == nullptr) {
        ADD_FAILURE() << "PostgreSQL 15 is missing (packages postgresql, libpq-dev)";
        return;
    }
    // The cluster's folder belongs to the server's user, who alone may read it.
    const QByteArray folder = QFile::encodeName(dir_.path());
    EXPECT_EQ(::chown(folder.constData(), postgres->pw_uid, postgres->pw_gid), 0);
    const QString data = dir_.filePath(QStringLiteral("data"));
    if (!RunAsPostgres(
            bin_ + QStringLiteral("/initdb"),
            {QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-D"), data,
             QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-sync")})) {
        ADD_FAILURE() << "initdb failed";
        return;
    }
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    EXPECT_TRUE(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
    hba.write(kHba);
    hba.close();
    if (!Start()) {
        ADD_FAILURE() << "the PostgreSQL server did not start";
        return;
    }
    Sql(QStringLiteral("CREATE ROLE vantor LOGIN; CREATE ROLE keeper LOGIN PASSWORD '%1'")
            .arg(QLatin1String(kKeeperPassword)),
        QStringLiteral("postgres"));
    CreateDatabase(QStringLiteral("history"));
}

PostgresServer::~PostgresServer() {
    Stop();
}

QString PostgresServer::Url(const QString& database, const QString& user) const {
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user).arg(port_).arg(database);
}

bool PostgresServer::RunAsPostgres(const QString& program, const QStringList& arguments,
                                   QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir_.path());
    process.start(QStringLiteral("runuser"),
                  QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                              QStringLiteral("--"), program} +
                      arguments);
    const bool finished = process.waitForFinished(60000);
    const QString said = QString::fromLocal8Bit(process.readAll());
    if (output != nullptr) {
        *output = said;
    }
    const bool ok =
        finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    EXPECT_TRUE(ok) << qPrintable(program) << ": " << qPrintable(said);
    return ok;
}

bool PostgresServer::Start() {
    QString listen = QStringLiteral("127.0.0.1");
    if (!alsoListenOn_.isEmpty()) {
        listen += QLatin1Char(',') + alsoListenOn_;
    }
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=%3 -c fsync=off")
                                .arg(port_)
                                .arg(dir_.path(), listen);
    running_ = RunAsPostgres(
        bin_ + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-l"),
         dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-o"),
         options, QStringLiteral("start")});
    if (!running_) {
        QFile log(dir_.filePath(QStringLiteral("server.log")));
        if (log.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the server's log ends: " << log.readAll().right(2000).constData();
        }
    }
    return running_;
}

void PostgresServer::Stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    RunAsPostgres(
        bin_ + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
         QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
}

void PostgresServer::Kill() {
    if (!running_) {
        return;
    }
    running_ = false;
    QFile lock(dir_.filePath(QStringLiteral("data/postmaster.pid")));
    const pid_t postmaster = lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toInt() : 0;
    if (postmaster <= 0) {
        ADD_FAILURE() << "no postmaster.pid to kill the server by";
        return;
    }
    // Stopped first, so that it starts no process between the look-up and the kill.
    ::kill(postmaster, SIGSTOP);
    std::vector<pid_t> all = ChildrenOf(postmaster);
    all.push_back(postmaster);
    for (const pid_t pid : all) {
        ::kill(pid, SIGKILL);
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const pid_t pid : all) {
        while (!Ended(pid)) {
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "server process " << pid << " outlived SIGKILL";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

QString PostgresServer::ServeTheLab() {
    try {
        RunOrThrow(std::string("ip addr add ") + kLabAddress + "/32 dev lo");
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return {};
    }
    QFile hba(dir_.filePath(QStringLiteral("data/pg_hba.conf")));
    if (!hba.open(QIODevice::Append)) {
        ADD_FAILURE() << "cannot add to pg_hba.conf";
        return {};
    }
    hba.write("host all all 10.200.0.0/24 trust\n");
    hba.close();
    alsoListenOn_ = QLatin1String(kLabAddress);
    Stop();
    if (!Start()) {
        return {};
    }
    return QStringLiteral("postgresql://vantor@%1:%2/history")
        .arg(QLatin1String(kLabAddress))
        .arg(port_);
}

QString PostgresServer::Sql(const QString& sql, const QString& database) {
    QString output;
    RunAsPostgres(bin_ + QStringLiteral("/psql"),
                  {QStringLiteral("-h"), dir_.path(), QStringLiteral("-p"), QString::number(port_),
                   QStringLiteral("-d"), database, QStringLiteral("-AtqX"), QStringLiteral("-v"),
                   QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql},
                  &output);
    return output.trimmed();
}

void PostgresServer::CreateDatabase(const QString& name) {
    Sql(QStringLiteral("CREATE DATABASE %1 OWNER vantor").arg(name), QStringLiteral("postgres"));
}

}  // namespace vantor::test
