#pragma once

// The words of --help around the option list.

#include <QString>

namespace vantor::cli {

extern const QString kHelpDescription;

// The whole help: the parser's usage and option list, then the target forms,
// the defaults and the exit statuses.
QString HelpText(const QString& parserHelp);

}  // namespace vantor::cli
