#include "app/ui/ExportCommand.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/Export.h"
#include "app/ExportCsv.h"
#include "app/ui/FileDialogs.h"
#include "app/ui/OverwriteQuestion.h"
#include "settings/Global.h"

namespace vantor::app {
namespace {

const QString kTextFilter = QStringLiteral("Text files (*.txt)");
const QString kCsvFilter = QStringLiteral("CSV files (*.csv)");

// The shared dialog also saves custom lists, so every setting it needs for
// this use is put back here, each time.
void PrepareForExport(QFileDialog& dialog, bool offerCsv) {
    // Changing the filter of a save dialog rewrites the extension of the name
    // it holds; the name is kept as the user last chose it.
    const QString lastChosen = dialog.selectedFiles().value(0);
    dialog.setWindowTitle(QStringLiteral("Save as Text"));
    if (offerCsv) {
        dialog.setNameFilters({kTextFilter, kCsvFilter});
    } else {
        dialog.setNameFilter(kTextFilter);
    }
    if (!lastChosen.isEmpty() && !QFileInfo(lastChosen).isDir()) {
        dialog.selectFile(lastChosen);
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString());
    // The overwrite question is asked below, about the name after the ".txt"
    // rule, not about the name typed.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
}

}  // namespace

bool ExportResults(QWidget* parent, QFileDialog& saveDialog, const engine::ResultRows& rows,
                   const QString& firstIp, const QString& endIp) {
    PrepareForExport(saveDialog, settings::OptionsSetting.ExtendedHostInfo);
    if (ExecFileDialog(saveDialog) != QDialog::Accepted || saveDialog.selectedFiles().isEmpty()) {
        return false;
    }
    const QString chosen = saveDialog.selectedFiles().constFirst();
    saveDialog.selectFile(chosen);

    const bool csv = saveDialog.selectedNameFilter() == kCsvFilter;
    const QString path = csv ? ExportCsvFileName(chosen) : ExportFileName(chosen);
    if (QFileInfo::exists(path) && !ConfirmOverwrite(parent, path)) {
        return false;
    }
    const auto error = csv ? WriteCsvFile(path, rows) : WriteExportFile(path, rows, firstIp, endIp);
    if (error) {
        QMessageBox::critical(parent, kProductCaption, *error);
        return false;
    }
    return true;
}

}  // namespace vantor::app
