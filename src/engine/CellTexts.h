#pragma once

// The texts a result cell holds when a value is missing. The host-information
// pass writes them; the history and the output formats must recognise them.

#include <QString>

namespace vantor::engine {

// The host replied but gave no value for the cell.
inline const QString kNotAvailableText = QStringLiteral("N/A");
// The host did not reply.
inline const QString kNoReplyText = QStringLiteral("N/S");
// What Samba's nmbd and other hosts without a hardware address report.
inline const QString kZeroHardwareText = QStringLiteral("00-00-00-00-00-00");

}  // namespace vantor::engine
