#include "app/ui/FileDialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>

namespace vantor::app {

int ExecFileDialog(QFileDialog& dialog) {
    const int result = dialog.exec();
    for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        if (QAbstractItemView* popup = completer->popup(); popup != nullptr && popup->isVisible()) {
            popup->hide();
        }
    }
    return result;
}

void ClearFileName(QFileDialog& dialog) {
    dialog.selectFile(QString());
    // Qt's own dialog keeps the text of its name field through selectFile("").
    for (QLineEdit* edit : dialog.findChildren<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        edit->clear();
    }
}

}  // namespace vantor::app
