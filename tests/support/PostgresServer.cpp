#include "PostgresServer.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>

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
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                .arg(port_)
                                .arg(dir_.path());
    running_ = RunAsPostgres(
        bin_ + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-l"),
         dir_.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-o"),
         options, QStringLiteral("start")});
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
