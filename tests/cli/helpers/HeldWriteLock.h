#pragma once

// Another program's write on a history database: the write lock taken with
// BEGIN IMMEDIATE and held until Release (or the end of the object).

#include <QSqlDatabase>
#include <QString>

namespace vantor::test {

class HeldWriteLock {
public:
    // Fails the calling test when the lock cannot be taken.
    explicit HeldWriteLock(const QString& path);
    ~HeldWriteLock();
    HeldWriteLock(const HeldWriteLock&) = delete;
    HeldWriteLock& operator=(const HeldWriteLock&) = delete;

    // Commits the empty write; the waiting programs go on.
    void Release();

private:
    QString connection_;
    bool held_ = false;
};

}  // namespace vantor::test
