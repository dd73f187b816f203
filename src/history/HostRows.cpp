#include "history/HostRows.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QSqlDriver>
#include <QStringEncoder>
#include <QVariant>
#include <algorithm>
#include <array>
#include <string>

namespace vantor::history {

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Fault FaultOf(sqlite3* handle) {
    return {KindOfCode(sqlite3_extended_errcode(handle)),
            QString::fromUtf8(sqlite3_errmsg(handle))};
}

// Texts go in as UTF-8, the database's own encoding: bound as UTF-16, SQLite
// would convert every one of them again. The bytes stay alive until the step
// that reads them. A null text is bound as the empty text (constData() of a
// null array is ""): the columns are NOT NULL.
int BindText(sqlite3_stmt* statement, int index, const QByteArray& utf8) {
    return sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()),
                             SQLITE_STATIC);
}

// A null text is bound as the empty text: the columns are NOT NULL.
int BindText(sqlite3_stmt* statement, int index, const QString& text) {
    const void* data = text.isNull() ? static_cast<const void*>(u"") : text.utf16();
    return sqlite3_bind_text16(statement, index, data, static_cast<int>(text.size() * 2),
                               SQLITE_STATIC);
}

int Utf8Texts::Bind(sqlite3_stmt* statement, int index, const QString& text) {
    Slot& slot = slots_.at(static_cast<std::size_t>(index - 1));
    const bool converted = text.isSharedWith(slot.text) && text.size() == slot.text.size();
    if (!converted) {
        slot.text = text;
        slot.size = 0;
        if (!text.isEmpty()) {
            QStringEncoder encoder(QStringEncoder::Utf8);
            slot.bytes.resize(std::max(slot.bytes.size(), encoder.requiredSpace(text.size())));
            slot.size = encoder.appendToBuffer(slot.bytes.data(), text) - slot.bytes.constData();
        }
    }
    // constData() of an empty array is "": the columns are NOT NULL.
    return sqlite3_bind_text(statement, index, slot.bytes.constData(), static_cast<int>(slot.size),
                             SQLITE_STATIC);
}

Statement Prepare(sqlite3* handle, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

sqlite3* NativeHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

namespace {

// A column's text, shared with the previous row's when it is the same: most
// columns of a large scan repeat a few values ("echo", the empty text), and
// one copy of each costs neither an allocation nor memory per row.
class TextColumns {
public:
    const QString& Read(sqlite3_stmt* statement, int column, std::size_t slot) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const QUtf8StringView utf8(text, sqlite3_column_bytes(statement, column));
        QString& last = last_.at(slot);
        if (!QAnyStringView::equal(utf8, last)) {
            last = utf8.toString();
        }
        return last;
    }

private:
    std::array<QString, 8> last_;
};

}  // namespace

Fault ReadHosts(sqlite3* handle, qint64 scanId, bool answeredOnly, std::vector<SavedHost>* hosts) {
    std::string sql =
        "SELECT address, answered, answer, workgroup, host_name, user_name, mac, ports, "
        "hw_address, vendor FROM host WHERE scan_id = ?1";
    sql += answeredOnly ? " AND answered <> 0 ORDER BY rowid" : " ORDER BY rowid";
    const Statement statement = Prepare(handle, sql.c_str());
    if (!statement) {
        return FaultOf(handle);
    }
    sqlite3_stmt* raw = statement.get();
    sqlite3_bind_int64(raw, 1, scanId);
    TextColumns texts;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        SavedHost host;
        host.address = static_cast<std::uint32_t>(sqlite3_column_int64(raw, 0));
        host.answered = sqlite3_column_int(raw, 1) != 0;
        const std::array<QString*, 8> fields = {&host.answer,    &host.workgroup, &host.hostName,
                                                &host.user,      &host.mac,       &host.ports,
                                                &host.hwAddress, &host.vendor};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            *fields[i] = texts.Read(raw, static_cast<int>(i) + 2, i);
        }
        hosts->push_back(std::move(host));
    }
    return step == SQLITE_DONE ? Fault{} : FaultOf(handle);
}

Fault InsertHosts(const QSqlDatabase& db, qint64 scanId, const std::vector<SavedHost>& hosts) {
    sqlite3* handle = NativeHandle(db);
    if (handle == nullptr) {
        return {FaultKind::Other, QStringLiteral("not an SQLite connection")};
    }
    const Statement statement =
        Prepare(handle, "INSERT INTO host VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    if (!statement) {
        return FaultOf(handle);
    }
    sqlite3_stmt* raw = statement.get();
    constexpr int kFirstText = 4;
    Utf8Texts utf8(kFirstText + 7);
    for (const SavedHost& host : hosts) {
        const std::array<const QString*, 8> texts = {
            &host.answer, &host.workgroup, &host.hostName,  &host.user,
            &host.mac,    &host.ports,     &host.hwAddress, &host.vendor};
        int result = sqlite3_bind_int64(raw, 1, scanId);
        result |= sqlite3_bind_int64(raw, 2, host.address);
        result |= sqlite3_bind_int(raw, 3, host.answered ? 1 : 0);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            result |= utf8.Bind(raw, static_cast<int>(i) + kFirstText, *texts[i]);
        }
        if (result != SQLITE_OK || sqlite3_step(raw) != SQLITE_DONE) {
            return FaultOf(handle);
        }
        sqlite3_reset(raw);
    }
    return {};
}

}  // namespace vantor::history
