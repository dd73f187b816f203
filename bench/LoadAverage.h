#pragma once

// The machine's load over the last minute, printed beside each figure: other
// programs' builds on the same cores slow every figure down.

#include <QFile>
#include <QString>

namespace vantor::bench {

inline QString LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
               ? QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 0)
               : QStringLiteral("?");
}

}  // namespace vantor::bench
