#pragma once

// The command line's options, its help text and its checks.

#include <QString>
#include <QStringList>

#include "cli/Request.h"

namespace vantor::cli {

// Whether text is a port list of numbers 1-65535 and ranges "a-b", separated
// by commas (blanks allowed). *error names the first bad entry.
bool IsValidPortList(const QString& text, QString* error);

// arguments[0] is the program; the rest are options and targets.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace vantor::cli
