#include "history/Fault.h"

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

QString FaultMessage(const Fault& fault, const QString& path) {
    QString why;
    switch (fault.kind) {
        case FaultKind::None:
            return {};
        case FaultKind::Corrupt:
            why = QStringLiteral("it was damaged and has been moved aside");
            break;
        case FaultKind::Busy:
            why = QStringLiteral("another program holds it locked");
            break;
        case FaultKind::ReadOnly:
            why = QStringLiteral("it cannot be written");
            break;
        case FaultKind::Full:
            why = QStringLiteral("its disk is full");
            break;
        case FaultKind::NewerSchema:
            why = QStringLiteral("a newer version of the program made it");
            break;
        case FaultKind::Other:
            why = QStringLiteral("the database failed");
            break;
    }
    QString text =
        QStringLiteral("The scan history in \"%1\" could not be used: %2").arg(path, why);
    if (!fault.text.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(fault.text);
    }
    return text + QLatin1Char('.');
}

}  // namespace vantor::history
