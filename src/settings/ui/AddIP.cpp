#include "settings/ui/AddIP.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/RIPEdit.h"

namespace vantor::settings {
namespace {

const QString kProductCaption = QStringLiteral("Vantor IP Scanner");
const QString kNoAddress = QStringLiteral("0.0.0.0");
const QString kAlreadyListed = QStringLiteral("This IP address already exists in the list.");

QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Enter presses nothing in this dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setMinimumSize(75, 25);
    return button;
}

}  // namespace

TfrmAddNewIP::TfrmAddNewIP(QWidget* owner, QString lastAddedIP, QString rangeStartIP,
                           ListedTest isListed)
    : QDialog(owner),
      lastAddedIP_(std::move(lastAddedIP)),
      rangeStartIP_(std::move(rangeStartIP)),
      isListed_(std::move(isListed)) {
    setWindowTitle(QStringLiteral("Add New IP"));
    BuildControls();
    connect(bOK, &QPushButton::clicked, this, &TfrmAddNewIP::bOKClick);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAddNewIP::BuildControls() {
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("GroupBox1"));
    auto* label = new QLabel(QStringLiteral("IP Address"), frame);
    label->setObjectName(QStringLiteral("Label1"));
    reIP = new widgets::TRIPEdit(frame);
    reIP->setObjectName(QStringLiteral("reIP"));
    auto* row = new QHBoxLayout(frame);
    row->addWidget(label);
    row->addSpacing(8);
    row->addWidget(reIP);
    row->addStretch();

    bOK = MakeButton(QStringLiteral("&OK"), "bOK", this);
    Button2 = MakeButton(QStringLiteral("&Cancel"), "Button2", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addSpacing(12);
    buttons->addWidget(Button2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    // A fixed-size dialog at the size its contents need (at least the design size).
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(241, 111);
}

QString TfrmAddNewIP::IPString() const {
    return reIP->IPString();
}

void TfrmAddNewIP::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TfrmAddNewIP::FormShow() {
    const QString& offered = lastAddedIP_ != kNoAddress ? lastAddedIP_ : rangeStartIP_;
    try {
        reIP->setIPString(offered);
    } catch (const std::invalid_argument&) {
        // Not an address the edit can show: it offers what it holds.
    }
}

void TfrmAddNewIP::bOKClick() {
    // A mouse click has moved the focus already, and the edit has mended the
    // octet it left (above 255 to 255, empty to 0). The accelerator presses
    // the button without moving the focus, so it is moved here: the checks
    // below must never see an octet still being edited.
    if (reIP->isAncestorOf(focusWidget())) {
        bOK->setFocus(Qt::ShortcutFocusReason);
    }

    const QString address = reIP->IPString();
    if (address == kNoAddress) {
        return;
    }
    if (isListed_ && isListed_(address)) {
        QMessageBox::information(this, kProductCaption, kAlreadyListed);
        return;
    }
    accept();
}

}  // namespace vantor::settings
