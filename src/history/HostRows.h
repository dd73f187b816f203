#pragma once

// The hosts of a scan written straight through SQLite's own interface: a
// 65,536-row scan is 720,000 values, and binding each through a QVariant
// takes most of a second.

#include <QByteArray>
#include <QSqlDatabase>
#include <cstdint>
#include <memory>
#include <vector>

#include "history/Fault.h"
#include "history/Record.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantor::history {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A prepared statement; null when it could not be prepared (FaultOf tells why).
Statement Prepare(sqlite3* handle, const char* sql);
// The last error of the connection.
Fault FaultOf(sqlite3* handle);
// Binds the text without copying it: it must stay alive until the step that
// reads it.
int BindText(sqlite3_stmt* statement, int index, const QString& text);
// The same for text already in UTF-8, the database's own encoding.
int BindText(sqlite3_stmt* statement, int index, const QByteArray& utf8);

// Texts bound as UTF-8, the database's own encoding, from one reusable
// buffer a parameter: a large save binds hundreds of thousands of texts, and
// one shared with the previous row's (most cells repeat a few values) is not
// converted again. Each text stays bound until the next Bind of its parameter.
class Utf8Texts {
public:
    explicit Utf8Texts(int parameters) : slots_(static_cast<std::size_t>(parameters)) {}
    // index counts from 1, as SQLite's parameters do.
    int Bind(sqlite3_stmt* statement, int index, const QString& text);

private:
    struct Slot {
        QString text;  // held, so that its data stays the text converted
        QByteArray bytes;
        qsizetype size = 0;
    };
    std::vector<Slot> slots_;
};

// The SQLite connection under a Qt SQL connection; null if it is none.
sqlite3* NativeHandle(const QSqlDatabase& db);

// The hosts of a saved scan in the order saved; answeredOnly leaves out
// those that did not answer, which no comparison reads.
Fault ReadHosts(sqlite3* handle, qint64 scanId, bool answeredOnly, std::vector<SavedHost>* hosts);

// Inserts every host of the scan with one prepared statement, inside the
// caller's transaction.
Fault InsertHosts(const QSqlDatabase& db, qint64 scanId, const std::vector<SavedHost>& hosts);

}  // namespace vantor::history
