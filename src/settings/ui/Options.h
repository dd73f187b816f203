#pragma once

// The options dialog: edits the scan settings of the settings record, saves
// them to the settings file on OK, and can reset its controls to the built-in
// defaults. Created for each showing, modal, owned by the main window. The
// scan page keeps its classic layout; every later option is on the second
// tab (MoreOptions.h).

#include <QDialog>
#include <QString>
#include <functional>

#include "settings/Global.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vantor::settings {

class MoreOptionsPage;

// Writes the settings file; throws (IniWriteError) when the file refuses it.
using SaveOptionsFunction = std::function<void()>;

// The page the "Show Port Details" button opens.
inline const QString kPortNumbersPage = QStringLiteral(
    "https://www.iana.org/assignments/service-names-port-numbers/"
    "service-names-port-numbers.xhtml");

class TfrmOptions : public QDialog {
    Q_OBJECT

public:
    // Edits OptionsSetting; OK saves it with the main window's placement.
    TfrmOptions(QWidget* owner, WindowPlacement* window);
    // Edits `record`; OK saves it through `save`.
    TfrmOptions(QWidget* owner, TOptionsSetting& record, SaveOptionsFunction save);

    // false: record to controls (out-of-range values brought to the nearest
    // bound); true: controls to record.
    void TransferOptions(bool Store);

signals:
    // After OK has saved the settings: how the main window's auto-refresh
    // timer is to run from now on.
    void AutoRefreshChosen(bool enabled, int intervalMs);

private:
    void BuildControls();
    QWidget* BuildScanPage();
    void SetTabOrder();
    void bOKClick();
    void bDefaultClick();
    void bShowPortDetailsClick();

    TOptionsSetting& record_;
    SaveOptionsFunction save_;

    QTabWidget* tabs = nullptr;
    MoreOptionsPage* morePage = nullptr;
    QSpinBox* seScanThread = nullptr;
    QSpinBox* seIPTimeout = nullptr;
    QSpinBox* sePortTimeout = nullptr;
    QCheckBox* cbOnlyScanIP = nullptr;
    QCheckBox* cbShowDeadHost = nullptr;
    QCheckBox* cbAutoRefresh = nullptr;
    QSpinBox* seAutoTime = nullptr;
    QCheckBox* cbScanPort = nullptr;
    QPushButton* bShowPortDetails = nullptr;
    QLineEdit* ePort = nullptr;
    QPushButton* bDefault = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
};

}  // namespace vantor::settings
