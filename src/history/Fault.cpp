#include "history/Fault.h"

#include "history/ServerLocation.h"

namespace vantor::history {
namespace {

// SQLite's primary result codes (the driver may report extended ones, whose
// low byte is the primary code).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADatabase = 26;

}  // namespace

FaultKind KindOf(const QSqlError& error) {
    if (error.type() == QSqlError::NoError) {
        return FaultKind::None;
    }
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? KindOfCode(code) : FaultKind::Other;
}

FaultKind KindOfCode(int code) {
    switch (code & 0xFF) {
        case kSqliteCorrupt:
        case kSqliteNotADatabase:
            return FaultKind::Corrupt;
        case kSqliteBusy:
        case kSqliteLocked:
            return FaultKind::Busy;
        case kSqliteReadOnly:
        case kSqliteCantOpen:
            return FaultKind::ReadOnly;
        case kSqliteFull:
            return FaultKind::Full;
        default:
            return FaultKind::Other;
    }
}

FaultKind KindOfServerError(const QString& sqlState, const QString& message, bool connectionLost) {
    // Class 08: connection exceptions; 57P01-03: the server shut down or
    // is starting.
    if (connectionLost || sqlState.startsWith(QLatin1String("08")) ||
        sqlState.startsWith(QLatin1String("57P"))) {
        return FaultKind::Unreachable;
    }
    if (sqlState.startsWith(QLatin1String("28"))) {
        return FaultKind::Authentication;
    }
    if (sqlState == QLatin1String("53100")) {
        return FaultKind::Full;
    }
    if (sqlState == QLatin1String("40001") || sqlState == QLatin1String("40P01") ||
        sqlState == QLatin1String("55P03")) {
        return FaultKind::Busy;
    }
    if (sqlState == QLatin1String("25006") || sqlState == QLatin1String("42501")) {
        return FaultKind::ReadOnly;
    }
    if (sqlState.isEmpty()) {
        // Connecting failed before any statement: libpq's message alone tells.
        if (message.contains(QLatin1String("password")) ||
            message.contains(QLatin1String("authentication"))) {
            return FaultKind::Authentication;
        }
        if (!message.contains(QLatin1String("does not exist"))) {
            return FaultKind::Unreachable;
        }
    }
    return FaultKind::Other;
}

namespace {

QString Why(FaultKind kind) {
    switch (kind) {
        case FaultKind::None:
            break;
        case FaultKind::Corrupt:
            return QStringLiteral("it was damaged and has been moved aside");
        case FaultKind::Busy:
            return QStringLiteral("another program holds it locked");
        case FaultKind::ReadOnly:
            return QStringLiteral("it cannot be written");
        case FaultKind::Full:
            return QStringLiteral("its disk is full");
        case FaultKind::NewerSchema:
            return QStringLiteral(
                "a newer version of the program made it, so it is left as it is and never written");
        case FaultKind::UnknownLayout:
            return QStringLiteral(
                "its layout is not one this program knows, so it is left as it is");
        case FaultKind::Unreachable:
            return QStringLiteral("the server could not be reached");
        case FaultKind::Authentication:
            return QStringLiteral(
                "the server refused the user or its password (libpq reads passwords from "
                "~/.pgpass or the file PGPASSFILE names)");
        case FaultKind::Other:
            return QStringLiteral("the database failed");
    }
    return {};
}

QString Worded(const QString& opening, const Fault& fault) {
    if (!fault) {
        return {};
    }
    QString text = opening + Why(fault.kind);
    if (!fault.text.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(fault.text);
    }
    return text + QLatin1Char('.');
}

}  // namespace

QString FaultMessage(const Fault& fault, const QString& path) {
    return Worded(
        QStringLiteral("The scan history in \"%1\" could not be used: ").arg(ShownLocation(path)),
        fault);
}

QString SaveFaultMessage(const Fault& fault, const QString& path) {
    return Worded(QStringLiteral("The scan could not be saved in the history \"%1\": ")
                      .arg(ShownLocation(path)),
                  fault);
}

}  // namespace vantor::history
