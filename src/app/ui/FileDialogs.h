#pragma once

// Running the main window's reused open and save dialogs.

class QFileDialog;

namespace vantor::app {

// Shows the dialog modally and returns its result. A file-name suggestion
// list the user picked from stays on screen after the dialog has gone (it is
// a window of its own), over the main window, taking the next click: it is
// closed with the dialog.
int ExecFileDialog(QFileDialog& dialog);

// Empties the file name the dialog offers, so that a name typed next is the
// whole name and not added to the last one.
void ClearFileName(QFileDialog& dialog);

}  // namespace vantor::app
