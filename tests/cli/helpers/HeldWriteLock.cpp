#include "HeldWriteLock.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

namespace vantor::test {

HeldWriteLock::HeldWriteLock(const QString& path) : connection_(QStringLiteral("held-write-lock")) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    // A write that changes nothing, so that the lock is taken at once.
    held_ = query.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
            query.exec(QStringLiteral("DELETE FROM scan WHERE id < 0"));
    EXPECT_TRUE(held_) << query.lastError().text().toStdString();
}

HeldWriteLock::~HeldWriteLock() {
    Release();
    QSqlDatabase::removeDatabase(connection_);
}

void HeldWriteLock::Release() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (held_) {
        EXPECT_TRUE(QSqlQuery(db).exec(QStringLiteral("COMMIT")));
        held_ = false;
    }
    db.close();
}

}  // namespace vantor::test
