#pragma once

// The Device dialog: what the scan history knows of one device (first and
// last seen, the addresses and names seen, how it is keyed, and when it
// answered in the saved scans) and the user's Label, Notes and Known mark,
// stored on OK. It opens at once and fills in when the history has answered.
// It also tells what kind of device the row's host is and why: the evidence
// lines and the services it announces.

#include <QDialog>
#include <QString>

#include "app/HistoryBrowser.h"
#include "hostinfo/KindRules.h"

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
    // The kind and model found for the host, the rules that matched, and the
    // DNS-SD services it announces. Without it the dialog says the host was
    // not identified.
    void ShowIdentity(const hostinfo::Identification& found, const QStringList& services);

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
    QLabel* lKind_ = nullptr;
    QLabel* lEvidence_ = nullptr;
    QLabel* lServices_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace vantor::app
