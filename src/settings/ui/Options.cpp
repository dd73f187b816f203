#include "settings/ui/Options.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

namespace vantor::settings {
namespace {

const QString kProductCaption = QStringLiteral("Vantor IP Scanner");
constexpr int kMillisecondsPerMinute = 60000;

// A numeric field that takes typing the way the rest of the dialog expects:
// digits, signs and the decimal separator go in, anything else is refused
// with a beep (Enter included, so it never reaches the dialog). A typed value
// outside the range, or text that is no integer, is settled when the field
// loses the focus: out of range to the nearest bound, no integer to the
// minimum.
class SpinEdit : public QSpinBox {
public:
    SpinEdit(int minimum, int maximum, int step, int design, QWidget* parent) : QSpinBox(parent) {
        setRange(minimum, maximum);
        setSingleStep(step);
        setValue(design);
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const QString text = event->text();
        const bool printable = !text.isEmpty() && !text.at(0).isNull() && text.at(0).isPrint();
        if (enter || (printable && !std::all_of(text.begin(), text.end(), IsTypable))) {
            QApplication::beep();
            event->accept();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }

    QValidator::State validate(QString& input, int& /*pos*/) const override {
        if (!std::all_of(input.begin(), input.end(), IsTypable)) {
            return QValidator::Invalid;
        }
        bool isNumber = false;
        const int value = input.toInt(&isNumber);
        return isNumber && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                                    : QValidator::Intermediate;
    }

    void fixup(QString& input) const override { input = QString::number(Settle(input)); }

    int valueFromText(const QString& text) const override { return Settle(text); }

private:
    static bool IsTypable(QChar c) {
        return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
               QLocale().decimalPoint() == QString(c);
    }

    int Settle(const QString& text) const {
        bool isNumber = false;
        const int value = text.toInt(&isNumber);
        return isNumber ? std::clamp(value, minimum(), maximum()) : minimum();
    }
};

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

void TfrmOptions::BuildControls() {
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    auto* upper = new QGroupBox(this);
    seScanThread = named(new SpinEdit(1, 100, 1, 40, upper), "seScanThread");
    seIPTimeout = named(new SpinEdit(0, 10000, 1000, 2000, upper), "seIPTimeout");
    sePortTimeout = named(new SpinEdit(0, 1000, 100, 100, upper), "sePortTimeout");
    seSweepInFlight = named(new SpinEdit(1, kMaxSweepInFlight, 1, kDefaultSweepInFlight, upper),
                            "seSweepInFlight");
    for (QSpinBox* field : {seScanThread, seIPTimeout, sePortTimeout, seSweepInFlight}) {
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
    auto* inFlightLabel = new QLabel(QStringLiteral("&Addresses in flight per thread:"), upper);
    inFlightLabel->setBuddy(seSweepInFlight);
    upperGrid->addWidget(inFlightLabel, 3, 0);
    upperGrid->addWidget(seSweepInFlight, 3, 1);
    upperGrid->setColumnStretch(3, 1);

    auto* lower = new QGroupBox(this);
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
    cbKeepHistory =
        named(new QCheckBox(QStringLiteral("Keep a scan history"), lower), "cbKeepHistory");
    historyScansRow = new QWidget(lower);
    seHistoryScans =
        named(new SpinEdit(1, kMaxHistoryScans, 1, kDefaultHistoryScans, historyScansRow),
              "seHistoryScans");
    seHistoryScans->setFixedWidth(70);
    auto* historyScansLabel =
        new QLabel(QStringLiteral("Scans &kept per target set:"), historyScansRow);
    historyScansLabel->setBuddy(seHistoryScans);
    // The count means nothing while no history is kept.
    connect(cbKeepHistory, &QCheckBox::toggled, historyScansRow, &QWidget::setEnabled);
    cbMarkChanges = named(new QCheckBox(QStringLiteral("Mark changes since the last scan"), lower),
                          "cbMarkChanges");
    cbExtendedHostInfo =
        named(new QCheckBox(QStringLiteral("Identify hosts beyond NetBIOS"), lower),
              "cbExtendedHostInfo");

    deviceOptions_ = std::make_unique<DeviceOptions>(lower);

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
    lowerGrid->addWidget(cbKeepHistory, 5, 0);
    auto* historyScansLayout = new QHBoxLayout(historyScansRow);
    historyScansLayout->setContentsMargins(0, 0, 0, 0);
    historyScansLayout->addWidget(historyScansLabel);
    historyScansLayout->addWidget(seHistoryScans);
    historyScansLayout->addStretch();
    lowerGrid->addWidget(historyScansRow, 5, 1, 1, 2);
    lowerGrid->addWidget(cbMarkChanges, 6, 0, 1, 3);
    lowerGrid->addWidget(deviceOptions_->MarkUnknownBox(), 7, 0, 1, 3);
    lowerGrid->addWidget(cbExtendedHostInfo, 8, 0, 1, 3);
    lowerGrid->setColumnStretch(2, 1);

    bDefault = named(MakeButton(QStringLiteral("&Default"), this), "bDefault");
    bOK = named(MakeButton(QStringLiteral("&OK"), this), "bOK");
    bCancel = named(MakeButton(QStringLiteral("&Cancel"), this), "bCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bDefault);
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);

    auto* page = new QVBoxLayout(this);
    page->addWidget(upper);
    page->addWidget(lower);
    page->addLayout(buttons);
    page->setSizeConstraint(QLayout::SetFixedSize);

    connect(bOK, &QPushButton::clicked, this, &TfrmOptions::bOKClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bDefault, &QPushButton::clicked, this, &TfrmOptions::bDefaultClick);
    connect(bShowPortDetails, &QPushButton::clicked, this, &TfrmOptions::bShowPortDetailsClick);
}

void TfrmOptions::SetTabOrder() {
    QWidget* const order[] = {cbScanPort,
                              cbShowDeadHost,
                              cbOnlyScanIP,
                              ePort,
                              bShowPortDetails,
                              cbAutoRefresh,
                              seAutoTime,
                              cbKeepHistory,
                              cbMarkChanges,
                              seHistoryScans,
                              deviceOptions_->MarkUnknownBox(),
                              cbExtendedHostInfo,
                              bOK,
                              bCancel,
                              seScanThread,
                              seIPTimeout,
                              sePortTimeout,
                              seSweepInFlight,
                              bDefault};
    for (std::size_t i = 1; i < std::size(order); ++i) {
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
        record_.SweepInFlight = seSweepInFlight->value();
        record_.IPTimeout = seIPTimeout->value();
        record_.PortTimeout = sePortTimeout->value();
        record_.AutoRefresh = cbAutoRefresh->isChecked();
        record_.AutoTime = seAutoTime->value();
        record_.KeepHistory = cbKeepHistory->isChecked();
        record_.MarkChanges = cbMarkChanges->isChecked();
        record_.HistoryScans = seHistoryScans->value();
        record_.ExtendedHostInfo = cbExtendedHostInfo->isChecked();
        deviceOptions_->Store(record_);
    } else {
        cbScanPort->setChecked(record_.ScanPort);
        ePort->setText(record_.Port);
        cbShowDeadHost->setChecked(record_.ShowDeadHost);
        cbOnlyScanIP->setChecked(record_.OnlyScanIP);
        seScanThread->setValue(record_.ScanThread);
        seSweepInFlight->setValue(record_.SweepInFlight);
        seIPTimeout->setValue(record_.IPTimeout);
        sePortTimeout->setValue(record_.PortTimeout);
        cbAutoRefresh->setChecked(record_.AutoRefresh);
        seAutoTime->setValue(record_.AutoTime);
        cbKeepHistory->setChecked(record_.KeepHistory);
        cbMarkChanges->setChecked(record_.MarkChanges);
        seHistoryScans->setValue(record_.HistoryScans);
        historyScansRow->setEnabled(record_.KeepHistory);
        cbExtendedHostInfo->setChecked(record_.ExtendedHostInfo);
        deviceOptions_->Load(record_);
    }
}

void TfrmOptions::bOKClick() {
    // A field still being typed in is settled first, as leaving it would.
    for (QSpinBox* field :
         {seScanThread, seIPTimeout, sePortTimeout, seSweepInFlight, seAutoTime, seHistoryScans}) {
        field->interpretText();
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
    seSweepInFlight->setValue(kDefaultSweepInFlight);
    seIPTimeout->setValue(kDefaultIPTimeout);
    sePortTimeout->setValue(kDefaultPortTimeout);
    cbOnlyScanIP->setChecked(false);
    // Off here, although a missing key reads as on.
    cbShowDeadHost->setChecked(false);
    cbAutoRefresh->setChecked(false);
    seAutoTime->setValue(kDefaultAutoTime);
    cbScanPort->setChecked(false);
    ePort->setText(kDefaultPortList);
    cbKeepHistory->setChecked(true);
    cbMarkChanges->setChecked(true);
    seHistoryScans->setValue(kDefaultHistoryScans);
    cbExtendedHostInfo->setChecked(kDefaultExtendedHostInfo);
    deviceOptions_->SetDefaults();
}

void TfrmOptions::bShowPortDetailsClick() {
    QDesktopServices::openUrl(QUrl(kPortNumbersPage));
}

}  // namespace vantor::settings
