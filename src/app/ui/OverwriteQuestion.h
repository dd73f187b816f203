#pragma once

#include <QString>
#include <QWidget>

namespace vantor::app {

// The caption of the program's own message boxes.
inline const QString kProductCaption = QStringLiteral("Vantor IP Scanner");

// Asks whether an existing file may be replaced; No is the default answer.
bool ConfirmOverwrite(QWidget* parent, const QString& path);

}  // namespace vantor::app
