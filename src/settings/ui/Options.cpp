#include "settings/ui/Options.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>

#include "settings/ui/MoreOptions.h"
#include "settings/ui/SpinEdit.h"

namespace vantor::settings {
namespace {

const QString kProductCaption = QStringLiteral("Vantor IP Scanner");
constexpr int kMillisecondsPerMinute = 60000;

QPushButton* MakeButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    // Enter presses nothing in this dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFixedSize(75, 25);
    return button;
}

}  // namespace

TfrmOptions::TfrmOptions(QWidget* owner, WindowPlacement* window)
    : TfrmOptions(owner, OptionsSetting, [window] { LoadSaveOptions(false, window); }) {}

TfrmOptions::TfrmOptions(QWidget* owner, TOptionsSetting& record, SaveOptionsFunction save)
    : QDialog(owner), record_(record), save_(std::move(save)) {
    setWindowTitle(QStringLiteral("Options"));
    BuildControls();
    SetTabOrder();
    TransferOptions(false);
}

QWidget* TfrmOptions::BuildScanPage() {
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    auto* scanPage = new QWidget(this);

    auto* upper = new QGroupBox(scanPage);
    seScanThread = named(new SpinEdit(1, 100, 1, 40, upper), "seScanThread");
    seIPTimeout = named(new SpinEdit(0, 10000, 1000, 2000, upper), "seIPTimeout");
    sePortTimeout = named(new SpinEdit(0, 1000, 100, 100, upper), "sePortTimeout");
    for (QSpinBox* field : {seScanThread, seIPTimeout, sePortTimeout}) {
        field->setFixedWidth(65);
    }
    auto* upperGrid = new QGridLayout(upper);
    upperGrid->addWidget(new QLabel(QStringLiteral("IP scan maximum threads:"), upper), 0, 0);
    upperGrid->addWidget(seScanThread, 0, 1);
    upperGrid->addWidget(new QLabel(QStringLiteral("IP scan timeout:"), upper), 1, 0);
    upperGrid->addWidget(seIPTimeout, 1, 1);
    upperGrid->addWidget(new QLabel(QStringLiteral("ms"), upper), 1, 2);
    upperGrid->addWidget(new QLabel(QStringLiteral("Port scan timeout:"), upper), 2, 0);
    upperGrid->addWidget(sePortTimeout, 2, 1);
    upperGrid->addWidget(new QLabel(QStringLiteral("ms"), upper), 2, 2);
    upperGrid->setColumnStretch(3, 1);

    auto* lower = new QGroupBox(scanPage);
    cbOnlyScanIP =
        named(new QCheckBox(QStringLiteral("Only scan IP address"), lower), "cbOnlyScanIP");
    cbShowDeadHost =
        named(new QCheckBox(QStringLiteral("Display dead hosts"), lower), "cbShowDeadHost");
    cbAutoRefresh =
        named(new QCheckBox(QStringLiteral("Auto refresh to scan"), lower), "cbAutoRefresh");
    seAutoTime = named(new SpinEdit(1, 100, 1, 1, lower), "seAutoTime");
    seAutoTime->setFixedWidth(45);
    cbScanPort = named(new QCheckBox(QStringLiteral("Scan port"), lower), "cbScanPort");
    bShowPortDetails =
        named(new QPushButton(QStringLiteral("&Show Port Details"), lower), "bShowPortDetails");
    bShowPortDetails->setFlat(true);
    bShowPortDetails->setAutoDefault(false);
    bShowPortDetails->setFixedSize(113, 25);
    ePort = named(new QLineEdit(kDefaultPortList, lower), "ePort");
    ePort->setMinimumWidth(265);

    auto* lowerGrid = new QGridLayout(lower);
    lowerGrid->addWidget(cbOnlyScanIP, 0, 0, 1, 3);
    lowerGrid->addWidget(cbShowDeadHost, 1, 0, 1, 3);
    lowerGrid->addWidget(cbAutoRefresh, 2, 0);
    auto* autoTimeRow = new QHBoxLayout;
    autoTimeRow->addWidget(seAutoTime);
    autoTimeRow->addWidget(new QLabel(QStringLiteral("min"), lower));
    autoTimeRow->addStretch();
    lowerGrid->addLayout(autoTimeRow, 2, 1, 1, 2);
    lowerGrid->addWidget(cbScanPort, 3, 0);
    lowerGrid->addWidget(bShowPortDetails, 3, 1, Qt::AlignLeft);
    lowerGrid->addWidget(ePort, 4, 0, 1, 3);
    lowerGrid->setColumnStretch(2, 1);

    auto* frames = new QVBoxLayout(scanPage);
    frames->addWidget(upper);
    frames->addWidget(lower);
    frames->addStretch();
    return scanPage;
}

void TfrmOptions::BuildControls() {
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->addTab(BuildScanPage(), QStringLiteral("&General"));
    morePage = new MoreOptionsPage(this);
    tabs->addTab(morePage, QStringLiteral("&More"));

    bDefault = MakeButton(QStringLiteral("&Default"), this);
    bDefault->setObjectName(QStringLiteral("bDefault"));
    bOK = MakeButton(QStringLiteral("&OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bCancel = MakeButton(QStringLiteral("&Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bDefault);
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);

    auto* page = new QVBoxLayout(this);
    page->addWidget(tabs);
    page->addLayout(buttons);
    page->setSizeConstraint(QLayout::SetFixedSize);

    connect(bOK, &QPushButton::clicked, this, &TfrmOptions::bOKClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bDefault, &QPushButton::clicked, this, &TfrmOptions::bDefaultClick);
    connect(bShowPortDetails, &QPushButton::clicked, this, &TfrmOptions::bShowPortDetailsClick);
}

// The scan page's classic order: its lower frame, OK and Cancel, its upper
// frame, Default. The second tab's controls, top to bottom, come where the
// scan page's hidden ones are skipped: between its lower frame and OK.
void TfrmOptions::SetTabOrder() {
    QList<QWidget*> order = {cbScanPort,       cbShowDeadHost, cbOnlyScanIP, ePort,
                             bShowPortDetails, cbAutoRefresh,  seAutoTime};
    order += morePage->TabOrder();
    order += QList<QWidget*>{bOK,           bCancel,  seScanThread,  seIPTimeout,
                             sePortTimeout, bDefault, tabs->tabBar()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    cbScanPort->setFocus();
}

void TfrmOptions::TransferOptions(bool Store) {
    if (Store) {
        record_.ScanPort = cbScanPort->isChecked();
        record_.Port = ePort->text();
        record_.ShowDeadHost = cbShowDeadHost->isChecked();
        record_.OnlyScanIP = cbOnlyScanIP->isChecked();
        record_.ScanThread = seScanThread->value();
        record_.IPTimeout = seIPTimeout->value();
        record_.PortTimeout = sePortTimeout->value();
        record_.AutoRefresh = cbAutoRefresh->isChecked();
        record_.AutoTime = seAutoTime->value();
        morePage->StoreRecord(record_);
    } else {
        cbScanPort->setChecked(record_.ScanPort);
        ePort->setText(record_.Port);
        cbShowDeadHost->setChecked(record_.ShowDeadHost);
        cbOnlyScanIP->setChecked(record_.OnlyScanIP);
        seScanThread->setValue(record_.ScanThread);
        seIPTimeout->setValue(record_.IPTimeout);
        sePortTimeout->setValue(record_.PortTimeout);
        cbAutoRefresh->setChecked(record_.AutoRefresh);
        seAutoTime->setValue(record_.AutoTime);
        morePage->ShowRecord(record_);
    }
}

void TfrmOptions::bOKClick() {
    // A field still being typed in is settled first, as leaving it would.
    for (QSpinBox* field : {seScanThread, seIPTimeout, sePortTimeout, seAutoTime}) {
        field->interpretText();
    }
    morePage->SettleTyping();
    if (QWidget* refused = morePage->RefusedText()) {
        tabs->setCurrentWidget(morePage);
        refused->setFocus();
        return;
    }
    TransferOptions(true);
    try {
        save_();
    } catch (const std::exception& error) {
        QMessageBox::critical(this, kProductCaption, QString::fromUtf8(error.what()));
        return;
    }
    emit AutoRefreshChosen(record_.AutoRefresh, record_.AutoTime * kMillisecondsPerMinute);
    accept();
}

void TfrmOptions::bDefaultClick() {
    seScanThread->setValue(kDefaultScanThread);
    seIPTimeout->setValue(kDefaultIPTimeout);
    sePortTimeout->setValue(kDefaultPortTimeout);
    cbOnlyScanIP->setChecked(false);
    // Off here, although a missing key reads as on.
    cbShowDeadHost->setChecked(false);
    cbAutoRefresh->setChecked(false);
    seAutoTime->setValue(kDefaultAutoTime);
    cbScanPort->setChecked(false);
    ePort->setText(kDefaultPortList);
    morePage->ResetToDefaults();
}

void TfrmOptions::bShowPortDetailsClick() {
    QDesktopServices::openUrl(QUrl(kPortNumbersPage));
}

}  // namespace vantor::settings
