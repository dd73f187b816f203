#include "cli/ImportRun.h"

#include <QFileInfo>

#include "cli/ExitStatus.h"
#include "cli/HistoryRun.h"
#include "history/Import.h"
#include "history/Saver.h"
#include "history/ServerLocation.h"

namespace vantor::cli {

int RunImport(const CommandLineRequest& request, const QString& file, CommandLineIo& io) {
    if (!QFileInfo(file).isFile()) {
        SayError(io, QStringLiteral("--import-history: \"%1\" is no history file").arg(file));
        return kExitBadInput;
    }
    if (QFileInfo(file) == QFileInfo(request.historyPath)) {
        SayError(
            io, QStringLiteral("--import-history: \"%1\" is the history it would go to").arg(file));
        return kExitBadInput;
    }
    history::Database from(file);
    history::Database to(request.historyPath);
    // The marks are those of the site the run is for, on both sides.
    from.SetSite(SiteOf(request));
    to.SetSite(SiteOf(request));
    history::ImportCount count;
    const history::Fault fault = history::ImportHistory(from, to, &count);
    Say(io, QStringLiteral("%1 scans copied to \"%2\", %3 already there; the marks of %4 devices.")
                .arg(count.copied)
                .arg(history::ShownLocation(request.historyPath))
                .arg(count.alreadyThere)
                .arg(count.markedDevices));
    if (fault) {
        history::Database& at = count.faultInSource ? from : to;
        SayError(io, history::MessageFor(at, fault, !count.faultInSource));
        return kExitNotSaved;
    }
    return kExitSuccess;
}

}  // namespace vantor::cli
