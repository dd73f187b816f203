#include "app/ui/CustomListCommands.h"

#include "app/ui/FileDialogs.h"
#include "app/ui/OverwriteQuestion.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace vantor::app {
namespace {

// The shared dialog also exports, so every setting it needs for this use is
// put back here, each time.
void PrepareForListSave(QFileDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("Save Custom IP List"));
    dialog.setNameFilter(QStringLiteral("IP List files (*.lst)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QString());
    // The overwrite question is asked below, about the name after the ".lst"
    // rule, not about the name typed.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
}

void PrepareForListLoad(QFileDialog& dialog) {
    // "*" rather than "*.*": on this platform "*.*" would hide files without a dot.
    dialog.setNameFilters(
        {QStringLiteral("IP List files (*.lst)"), QStringLiteral("Any file (*)")});
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    ClearFileName(dialog);
}

std::optional<QString> ChosenFile(QFileDialog& dialog) {
    if (ExecFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace

bool SaveCustomListCommand(QWidget* parent, QFileDialog& saveDialog,
                           const engine::ResultRows& rows) {
    PrepareForListSave(saveDialog);
    const std::optional<QString> chosen = ChosenFile(saveDialog);
    if (!chosen) {
        return false;
    }
    saveDialog.selectFile(*chosen);

    const QString path = CustomListFileName(*chosen);
    if (QFileInfo::exists(path) && !ConfirmOverwrite(parent, path)) {
        return false;
    }
    if (!SaveCustomList(path, rows)) {
        QMessageBox::critical(parent, kProductCaption,
                              QStringLiteral("Unable to write to ") + path);
        return false;
    }
    return true;
}

std::optional<LoadedCustomList> LoadCustomListCommand(QFileDialog& openDialog) {
    PrepareForListLoad(openDialog);
    const std::optional<QString> chosen = ChosenFile(openDialog);
    if (!chosen) {
        return std::nullopt;
    }
    return ReadCustomList(*chosen);
}

bool AskToSaveListOnClose(QWidget* parent) {
    QMessageBox box(QMessageBox::Information, kProductCaption, kSaveListQuestion,
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace vantor::app
