#pragma once

// The Device dialog: what the scan history knows of one device (first and
// last seen, the addresses and names seen, how it is keyed, and when it
// answered in the saved scans) and the user's Label, Notes and Known mark,
// stored on OK. It opens at once and fills in when the history has answered.

#include <QDialog>
#include <QString>

#include "app/HistoryBrowser.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vantor::app {

class DeviceLabels;

// "Answered in 3 of 5 saved scans" followed by one mark a scan, oldest
// first: a filled circle where it answered, an empty one where it did not.
QString PresenceLine(const std::vector<history::Sighting>& presence);

class DeviceDialog : public QDialog {
    Q_OBJECT

public:
    // The device of that key; the edit is stored through labels.
    DeviceDialog(DeviceLabels& labels, QString key, QWidget* parent = nullptr);

    [[nodiscard]] const QString& Key() const { return key_; }

signals:
    // The history's answer is shown (for tests and benchmarks).
    void filled();

private:
    void Fill(const DeviceDetails& details);
    void Store();

    DeviceLabels& labels_;
    QString key_;
    bool filled_ = false;
    QLineEdit* eLabel_ = nullptr;
    QPlainTextEdit* eNotes_ = nullptr;
    QCheckBox* cbKnown_ = nullptr;
    QLabel* lHardware_ = nullptr;
    QLabel* lFirstSeen_ = nullptr;
    QLabel* lLastSeen_ = nullptr;
    QLabel* lAddresses_ = nullptr;
    QLabel* lNames_ = nullptr;
    QLabel* lDetails_ = nullptr;
    QLabel* lPresence_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace vantor::app
