#include "OverwriteQuestion.h"

#include <QMessageBox>

namespace vantor::app {

bool ConfirmOverwrite(QWidget* parent, const QString& path) {
    QMessageBox box(QMessageBox::Information, kProductCaption,
                    path + QStringLiteral(" already exists, overwrite it?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace vantor::app
