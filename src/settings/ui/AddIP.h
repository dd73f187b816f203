#pragma once

// The add-address dialog of the custom list: one address edit, "&OK" and
// "&Cancel". It offers the address added last (or the range start before the
// first add), refuses "0.0.0.0" silently and an address the result list holds
// already with a message, and otherwise closes with OK; the caller reads the
// address and adds the row.

#include <QDialog>
#include <QString>
#include <functional>

class QPushButton;

namespace vantor::widgets {
class TRIPEdit;
}

namespace vantor::settings {

class TfrmAddNewIP : public QDialog {
    Q_OBJECT

public:
    // Whether the result list already holds a row with exactly this address text.
    using ListedTest = std::function<bool(const QString& address)>;

    // lastAddedIP is the address added last ("0.0.0.0" before the first add),
    // rangeStartIP the main window's range start text.
    TfrmAddNewIP(QWidget* owner, QString lastAddedIP, QString rangeStartIP, ListedTest isListed);

    // The address the dialog holds.
    [[nodiscard]] QString IPString() const;

    widgets::TRIPEdit* AddressEdit() const { return reIP; }
    QPushButton* OkButton() const { return bOK; }
    QPushButton* CancelButton() const { return Button2; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void FormShow();
    void bOKClick();

    QString lastAddedIP_;
    QString rangeStartIP_;
    ListedTest isListed_;

    widgets::TRIPEdit* reIP = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace vantor::settings
