#pragma once

// The File menu's custom-list commands around app/CustomList: the open and
// save dialogs, the ".lst" rule, the overwrite question, the close-time
// question and the error box.

#include <QString>
#include <optional>

#include "app/CustomList.h"
#include "engine/ResultRows.h"

class QFileDialog;
class QWidget;

namespace vantor::app {

inline const QString kSaveListQuestion = QStringLiteral("Do you want to save the custom ip list?");

// "Save Custom List": asks for a file through the main window's shared save
// dialog (which keeps the last chosen name) and writes the rows' addresses
// to it. True when the file was written; cancel, "No" to the overwrite
// question and a refused write (reported in a message box) give false.
bool SaveCustomListCommand(QWidget* parent, QFileDialog& saveDialog,
                           const engine::ResultRows& rows);

// "Load Custom List": asks for a file through the open dialog and reads it.
// Nothing when the user cancels.
std::optional<LoadedCustomList> LoadCustomListCommand(QFileDialog& openDialog);

// The close-time question; true for "Yes".
bool AskToSaveListOnClose(QWidget* parent);

}  // namespace vantor::app
