#pragma once

// Texts that a host sent about itself (a TXT value, a UPnP model name) are
// shown in cells and written to files: they keep only printable characters,
// runs of white space become one blank, and they are cut to a bound.

#include <QByteArray>
#include <QString>

namespace vantor::hostinfo {

// UTF-8 bytes as such a text; undecodable bytes are dropped.
QString CleanWireText(const QByteArray& bytes, int maxLength);
QString CleanWireText(const QString& text, int maxLength);

}  // namespace vantor::hostinfo
