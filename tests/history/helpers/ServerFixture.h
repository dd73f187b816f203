#pragma once

// The server the history tests of the PostgreSQL store share: one real
// server for the program, a new database on it for each test.

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "HistoryFixture.h"
#include "history/Record.h"
#include "history/Snapshot.h"
#include "support/PostgresServer.h"

namespace vantor::history {

using test::HostLine;
using test::MakeScan;
using test::PostgresServer;

inline std::uint32_t Ip(const char* dotted) {
    return QHostAddress(QString::fromLatin1(dotted)).toIPv4Address();
}

inline ScanRecord Scan(const QString& targets, std::initializer_list<HostLine> hosts) {
    ScanRecord scan = MakeScan(targets, hosts);
    for (SavedHost& host : scan.hosts) {
        host.hwAddress = SavedHardwareAddress(host.mac);
    }
    return scan;
}

// One server for the program; each test has a database of its own.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<PostgresServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    // A new empty database on the server, by its address.
    static QString FreshServerStore() {
        static int count = 0;
        const QString name = QStringLiteral("store%1").arg(++count);
        server_->CreateDatabase(name);
        return server_->Url(name);
    }
    static QString DatabaseOf(const QString& url) { return url.section(QLatin1Char('/'), -1); }

    static inline std::unique_ptr<PostgresServer> server_;
};

inline bool SameHost(const SavedHost& a, const SavedHost& b) {
    return a.address == b.address && a.answered == b.answered && a.answer == b.answer &&
           a.workgroup == b.workgroup && a.hostName == b.hostName && a.user == b.user &&
           a.mac == b.mac && a.ports == b.ports && a.hwAddress == b.hwAddress &&
           a.vendor == b.vendor;
}

}  // namespace vantor::history
