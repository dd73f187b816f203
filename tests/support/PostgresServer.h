#pragma once

// A real PostgreSQL server (Debian's postgresql 15) for one test program: a
// new cluster in a temporary folder, run as the postgres user, its socket in
// that folder and its TCP listener on 127.0.0.1 of the test's own network
// namespace. Roles: "vantor" (no password, trusted) owns the database
// "history"; "keeper" logs in with the password kKeeperPassword alone.
// Stopped and removed with the object.

#include <QString>
#include <QTemporaryDir>

namespace vantor::test {

class PostgresServer {
public:
    static constexpr const char* kKeeperPassword = "right-horse-battery";

    // Makes and starts the cluster; the test fails when it cannot.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    // postgresql://user@127.0.0.1:port/database
    [[nodiscard]] QString Url(const QString& database = QStringLiteral("history"),
                              const QString& user = QStringLiteral("vantor")) const;

    bool Start();
    // A fast shutdown: connections are ended.
    void Stop();
    // A crash: the postmaster and every process it started get SIGKILL at
    // once, so nothing is shut down or committed; returns when all are gone.
    // Start() recovers the cluster as after a power cut.
    void Kill();
    // Makes the server reachable from the lab's hosts (a Lab must exist): it
    // listens on kLabAddress too, an address of the test's own namespace off
    // the lab subnet that they reach through their default route, and lets
    // the lab subnet in without a password; restarts the server. Returns the
    // history's address as the lab's hosts use it; empty, with the test
    // failed, when it cannot.
    static constexpr const char* kLabAddress = "10.209.0.1";
    QString ServeTheLab();

    // Runs SQL as the superuser in the database; its output, unaligned,
    // or nothing with the test failed when psql fails.
    QString Sql(const QString& sql, const QString& database = QStringLiteral("history"));
    // A new empty database owned by "vantor".
    void CreateDatabase(const QString& name);

private:
    bool RunAsPostgres(const QString& program, const QStringList& arguments,
                       QString* output = nullptr);

    QTemporaryDir dir_;
    QString bin_;
    QString alsoListenOn_;
    int port_ = 0;
    bool running_ = false;
};

}  // namespace vantor::test
