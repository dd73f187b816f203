#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <ostream>

#include "settings/Global.h"
#include "settings/ui/MoreOptions.h"
#include "settings/ui/Options.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/UrlCatcher.h"

using namespace vantor::settings;

namespace {

using vantor::test::ModalDriver;
using vantor::test::UrlCatcher;

TOptionsSetting Sample() {
    TOptionsSetting record;
    record.ShowGridLines = true;
    record.ScanPort = true;
    record.Port = QStringLiteral("80, 443");
    record.ShowDeadHost = true;
    record.OnlyScanIP = true;
    record.AutoRefresh = true;
    record.AutoTime = 7;
    record.FirstIP = QStringLiteral("10.1.1.1");
    record.EndIP = QStringLiteral("10.1.1.9");
    record.ScanThread = 12;
    record.IPTimeout = 3000;
    record.PortTimeout = 300;
    record.KeepHistory = true;
    record.HistoryScans = 30;
    return record;
}

class OptionsDialogTest : public testing::Test {
protected:
    void Open() {
        dialog_ = std::make_unique<TfrmOptions>(nullptr, record_, [this] {
            ++saves_;
            if (failSave_) {
                throw IniWriteError(QStringLiteral("/read-only/options.ini"));
            }
        });
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
    }
    template <typename T>
    T* Control(const char* name) const {
        auto* control = dialog_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Brings the tab holding the control to the front, as a user would
    // before reaching it.
    template <typename T>
    T* Shown(const char* name) const {
        T* control = Control<T>(name);
        auto* tabs = dialog_->findChild<QTabWidget*>(QStringLiteral("tabs"));
        for (int page = 0; control != nullptr && page < tabs->count(); ++page) {
            if (tabs->widget(page)->isAncestorOf(control)) {
                tabs->setCurrentIndex(page);
            }
        }
        return control;
    }
    QSpinBox* Spin(const char* name) const { return Control<QSpinBox>(name); }
    QCheckBox* Check(const char* name) const { return Control<QCheckBox>(name); }
    void Click(const char* name) const {
        QTest::mouseClick(Control<QPushButton>(name), Qt::LeftButton);
    }
    // Types into a spin field as a user would and leaves it with Tab.
    void TypeInto(const char* name, const QString& text) const {
        QSpinBox* field = Shown<QSpinBox>(name);
        field->setFocus();
        field->findChild<QLineEdit*>()->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }

    TOptionsSetting record_ = Sample();
    int saves_ = 0;
    bool failSave_ = false;
    std::unique_ptr<TfrmOptions> dialog_;
};

}  // namespace

TEST_F(OptionsDialogTest, ShowsTheRecordWithOutOfRangeValuesAtTheirBounds) {
    const struct {
        const char* field;
        int stored;
        int shown;
    } cases[] = {
        {"seScanThread", 500, 100},    {"seScanThread", 0, 1},
        {"seIPTimeout", 20000, 10000}, {"seIPTimeout", -1, 0},
        {"sePortTimeout", 1001, 1000}, {"seAutoTime", 0, 1},
        {"seAutoTime", 250, 100},      {"seScanThread", 12, 12},
        {"seHistoryScans", 0, 1},      {"seHistoryScans", 200000, 100000},
        {"seSweepInFlight", 0, 1},     {"seSweepInFlight", 4096, 1024},
    };
    for (const auto& c : cases) {
        record_ = Sample();
        const QString field = QString::fromLatin1(c.field);
        if (field == QLatin1String("seScanThread"))
            record_.ScanThread = c.stored;
        if (field == QLatin1String("seIPTimeout"))
            record_.IPTimeout = c.stored;
        if (field == QLatin1String("sePortTimeout"))
            record_.PortTimeout = c.stored;
        if (field == QLatin1String("seAutoTime"))
            record_.AutoTime = c.stored;
        if (field == QLatin1String("seHistoryScans"))
            record_.HistoryScans = c.stored;
        if (field == QLatin1String("seSweepInFlight"))
            record_.SweepInFlight = c.stored;
        Open();
        EXPECT_EQ(Spin(c.field)->value(), c.shown) << c.field << " " << c.stored;
    }
    EXPECT_TRUE(Check("cbScanPort")->isChecked());
    EXPECT_TRUE(Check("cbOnlyScanIP")->isChecked());
    EXPECT_TRUE(Check("cbAutoRefresh")->isChecked());
    EXPECT_EQ(Control<QLineEdit>("ePort")->text(), QStringLiteral("80, 443"));
}

TEST_F(OptionsDialogTest, OkStoresTheClampedValuesAndLeavesOtherFieldsAlone) {
    record_.ScanThread = 500;
    record_.AutoTime = 0;
    Open();
    QSignalSpy chosen(dialog_.get(), &TfrmOptions::AutoRefreshChosen);
    Click("bOK");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(saves_, 1);
    EXPECT_EQ(record_.ScanThread, 100);
    EXPECT_EQ(record_.AutoTime, 1);
    EXPECT_EQ(record_.FirstIP, QStringLiteral("10.1.1.1"));
    EXPECT_TRUE(record_.ShowGridLines);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toBool(), true);
    EXPECT_EQ(chosen.at(0).at(1).toInt(), 60000);
}

// Every control changed by the user, then OK: each field of the record holds
// what its own control shows. Every control changes in both patterns, and no
// two check boxes share their pair of values, so that a field not stored or
// stored from another control fails.
TEST_F(OptionsDialogTest, OkStoresEveryControlInItsOwnField) {
    struct Pattern {
        bool scanPort, showDeadHost, onlyScanIP, autoRefresh;
        const char* port;
        int scanThread, ipTimeout, portTimeout, autoTime, historyScans, inFlight;
    };
    const struct {
        Pattern from;
        Pattern to;
    } cases[] = {
        {{false, true, false, true, "21", 40, 2000, 100, 1, 200, 64},
         {true, false, true, false, "8080, 22-25", 77, 9000, 700, 42, 3, 1}},
        {{false, false, true, true, "1", 5, 100, 10, 90, 7, 1},
         {true, true, false, false, "443", 99, 6000, 400, 3, 65000, 1024}},
    };
    for (const auto& c : cases) {
        record_ = TOptionsSetting{};
        record_.ShowGridLines = true;
        record_.FirstIP = QStringLiteral("10.1.1.1");
        record_.EndIP = QStringLiteral("10.1.1.9");
        record_.WindowState = WindowShowState::Maximized;
        record_.KeepHistory = true;
        record_.ScanPort = c.from.scanPort;
        record_.ShowDeadHost = c.from.showDeadHost;
        record_.OnlyScanIP = c.from.onlyScanIP;
        record_.AutoRefresh = c.from.autoRefresh;
        record_.Port = QString::fromLatin1(c.from.port);
        record_.ScanThread = c.from.scanThread;
        record_.IPTimeout = c.from.ipTimeout;
        record_.PortTimeout = c.from.portTimeout;
        record_.AutoTime = c.from.autoTime;
        record_.HistoryScans = c.from.historyScans;
        record_.SweepInFlight = c.from.inFlight;
        Open();
        const std::pair<const char*, bool> boxes[] = {{"cbScanPort", c.to.scanPort},
                                                      {"cbShowDeadHost", c.to.showDeadHost},
                                                      {"cbOnlyScanIP", c.to.onlyScanIP},
                                                      {"cbAutoRefresh", c.to.autoRefresh}};
        for (const auto& [name, checked] : boxes) {
            if (Check(name)->isChecked() != checked) {
                QTest::mouseClick(Shown<QCheckBox>(name), Qt::LeftButton, {}, QPoint(5, 5));
            }
        }
        const std::pair<const char*, int> spins[] = {
            {"seScanThread", c.to.scanThread},     {"seIPTimeout", c.to.ipTimeout},
            {"sePortTimeout", c.to.portTimeout},   {"seAutoTime", c.to.autoTime},
            {"seHistoryScans", c.to.historyScans}, {"seSweepInFlight", c.to.inFlight}};
        for (const auto& [name, value] : spins) {
            TypeInto(name, QString::number(value));
        }
        auto* port = Control<QLineEdit>("ePort");
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(port, QString::fromLatin1(c.to.port));
        Click("bOK");
        ASSERT_EQ(dialog_->result(), QDialog::Accepted);

        EXPECT_EQ(record_.ScanPort, c.to.scanPort);
        EXPECT_EQ(record_.ShowDeadHost, c.to.showDeadHost);
        EXPECT_EQ(record_.OnlyScanIP, c.to.onlyScanIP);
        EXPECT_EQ(record_.AutoRefresh, c.to.autoRefresh);
        EXPECT_EQ(record_.Port, QString::fromLatin1(c.to.port));
        EXPECT_EQ(record_.ScanThread, c.to.scanThread);
        EXPECT_EQ(record_.IPTimeout, c.to.ipTimeout);
        EXPECT_EQ(record_.PortTimeout, c.to.portTimeout);
        EXPECT_EQ(record_.AutoTime, c.to.autoTime);
        EXPECT_EQ(record_.HistoryScans, c.to.historyScans);
        EXPECT_EQ(record_.SweepInFlight, c.to.inFlight);
        // Fields the dialog does not show stay as they were.
        EXPECT_TRUE(record_.ShowGridLines);
        EXPECT_EQ(record_.FirstIP, QStringLiteral("10.1.1.1"));
        EXPECT_EQ(record_.EndIP, QStringLiteral("10.1.1.9"));
        EXPECT_EQ(record_.WindowState, WindowShowState::Maximized);
    }
    EXPECT_EQ(saves_, 2);
}

TEST_F(OptionsDialogTest, TypedValuesSettleWhenTheFieldIsLeft) {
    const struct {
        const char* field;
        const char* typed;
        int settled;
    } cases[] = {
        {"seScanThread", "500", 100},      {"seScanThread", "0", 1},
        {"seIPTimeout", "2.5", 0},         {"seIPTimeout", "x7y", 7},
        {"sePortTimeout", "", 0},          {"seAutoTime", "-3", 1},
        {"seAutoTime", "99999999999", 1},  {"sePortTimeout", "250", 250},
        {"seHistoryScans", "0", 1},        {"seHistoryScans", "250000", 100000},
        {"seSweepInFlight", "2000", 1024}, {"seSweepInFlight", "256", 256},
    };
    Open();
    for (const auto& c : cases) {
        TypeInto(c.field, QString::fromLatin1(c.typed));
        EXPECT_EQ(Spin(c.field)->value(), c.settled) << c.field << " " << c.typed;
    }
}

// OK pressed without the focus leaving the field (its Alt+O accelerator).
TEST_F(OptionsDialogTest, OkWithoutLeavingAFieldSettlesTheFieldBeingTyped) {
    Open();
    QSpinBox* field = Spin("seScanThread");
    field->setFocus();
    field->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(field, QStringLiteral("500"));
    Control<QPushButton>("bOK")->click();
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(record_.ScanThread, 100);
}

TEST_F(OptionsDialogTest, UpAndDownStepWithinTheRange) {
    const struct {
        const char* field;
        int from;
        Qt::Key key;
        int to;
    } cases[] = {
        {"seIPTimeout", 2000, Qt::Key_Up, 3000}, {"seIPTimeout", 10000, Qt::Key_Up, 10000},
        {"sePortTimeout", 100, Qt::Key_Down, 0}, {"sePortTimeout", 0, Qt::Key_Down, 0},
        {"seScanThread", 100, Qt::Key_Up, 100},  {"seAutoTime", 1, Qt::Key_Up, 2},
    };
    Open();
    for (const auto& c : cases) {
        QSpinBox* field = Spin(c.field);
        field->setValue(c.from);
        field->setFocus();
        QTest::keyClick(field, c.key);
        EXPECT_EQ(field->value(), c.to) << c.field << " " << c.from;
    }
}

TEST_F(OptionsDialogTest, DefaultsTurnDeadHostsOffAndCancelKeepsTheRecord) {
    record_.ShowDeadHost = true;
    Open();
    Click("bDefault");
    EXPECT_EQ(Spin("seScanThread")->value(), 40);
    EXPECT_EQ(Spin("seIPTimeout")->value(), 2000);
    EXPECT_EQ(Spin("sePortTimeout")->value(), 100);
    EXPECT_EQ(Spin("seAutoTime")->value(), 1);
    EXPECT_EQ(Spin("seHistoryScans")->value(), 200);
    EXPECT_EQ(Spin("seSweepInFlight")->value(), 64);
    for (const char* box : {"cbOnlyScanIP", "cbShowDeadHost", "cbAutoRefresh", "cbScanPort"}) {
        EXPECT_FALSE(Check(box)->isChecked()) << box;
    }
    EXPECT_EQ(Control<QLineEdit>("ePort")->text(),
              QStringLiteral("21, 22, 23, 24, 25, 79, 80, 110, 119"));

    Click("bCancel");
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(saves_, 0);
    EXPECT_EQ(record_.ScanThread, 12);
    EXPECT_TRUE(record_.ShowDeadHost);
    EXPECT_EQ(record_.Port, QStringLiteral("80, 443"));
}

// "Keep a scan history", "Mark changes since the last scan" and the scans kept
// show the record, are stored by OK, and default to on, on and 200. The count
// can be edited only while a history is kept.
TEST_F(OptionsDialogTest, HistoryControlsShowStoreAndDefault) {
    record_.KeepHistory = true;
    record_.MarkChanges = false;
    Open();
    EXPECT_TRUE(Check("cbKeepHistory")->isChecked());
    EXPECT_FALSE(Check("cbMarkChanges")->isChecked());
    EXPECT_EQ(Spin("seHistoryScans")->value(), 30);
    EXPECT_TRUE(Spin("seHistoryScans")->isEnabled());
    TypeInto("seHistoryScans", QStringLiteral("5"));
    QTest::mouseClick(Shown<QCheckBox>("cbKeepHistory"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(Spin("seHistoryScans")->isEnabled());
    Click("bOK");
    EXPECT_FALSE(record_.KeepHistory);
    EXPECT_FALSE(record_.MarkChanges);
    EXPECT_EQ(record_.HistoryScans, 5);

    Open();
    EXPECT_FALSE(Spin("seHistoryScans")->isEnabled());
    Click("bDefault");
    EXPECT_TRUE(Spin("seHistoryScans")->isEnabled());
    Click("bOK");
    EXPECT_TRUE(record_.KeepHistory);
    EXPECT_TRUE(record_.MarkChanges);
    EXPECT_EQ(record_.HistoryScans, 200);
}

// "Mark devices not yet known" shows the record, is stored by OK, defaults
// to on, and can be edited only while a history is kept.
TEST_F(OptionsDialogTest, MarkUnknownDevicesShowsStoresAndDefaults) {
    record_.KeepHistory = true;
    record_.MarkUnknownDevices = true;
    Open();
    EXPECT_TRUE(Check("cbMarkUnknownDevices")->isChecked());
    QTest::mouseClick(Shown<QCheckBox>("cbMarkUnknownDevices"), Qt::LeftButton, {}, QPoint(5, 5));
    Click("bOK");
    EXPECT_FALSE(record_.MarkUnknownDevices);

    Open();
    EXPECT_FALSE(Check("cbMarkUnknownDevices")->isChecked());
    QTest::mouseClick(Shown<QCheckBox>("cbKeepHistory"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(Check("cbMarkUnknownDevices")->isEnabled());
    Click("bDefault");
    Click("bOK");
    EXPECT_TRUE(record_.MarkUnknownDevices);
}

// The site saved scans record, and the ways an auto-refresh tells of
// changes: each text shows the record, is stored by OK and empties on Defaults.
TEST_F(OptionsDialogTest, SiteAndChangeTellingTextsShowStoreAndDefault) {
    const struct {
        const char* name;
        QString TOptionsSetting::*field;
        QString typed;
    } cases[] = {
        {"eSite", &TOptionsSetting::Site, QStringLiteral("Head office, 2nd floor")},
        {"eChangeCommand", &TOptionsSetting::ChangeCommand, QStringLiteral("sh -c 'cat > /tmp/x'")},
        {"eChangeNotifyUrl", &TOptionsSetting::ChangeNotifyUrl,
         QStringLiteral("https://hooks.example/t0ken")},
        {"eChangeMqttUrl", &TOptionsSetting::ChangeMqttUrl,
         QStringLiteral("mqtt://vantor@127.0.0.1:1883/lan")},
        {"eChangeMqttPasswordFile", &TOptionsSetting::ChangeMqttPasswordFile,
         QStringLiteral("/home/u/.config/vantor-ipscan/mqtt-password")},
    };
    for (const auto& c : cases) {
        record_.*c.field = QStringLiteral("stored ") + QString::fromLatin1(c.name);
    }
    Open();
    for (const auto& c : cases) {
        auto* field = Shown<QLineEdit>(c.name);
        EXPECT_EQ(field->text(), record_.*c.field) << c.name;
        field->selectAll();
        QTest::keyClicks(field, c.typed);
    }
    Click("bOK");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    for (const auto& c : cases) {
        EXPECT_EQ(record_.*c.field, c.typed) << c.name;
    }

    Open();
    Click("bDefault");
    Click("bOK");
    for (const auto& c : cases) {
        EXPECT_TRUE((record_.*c.field).isEmpty()) << c.name;
    }
}

// The kinds of change told: a box for each, checked as the record names them
// (in any case), stored as the words of the boxes checked, all on Defaults.
TEST_F(OptionsDialogTest, ChangeKindsShowStoreAndDefault) {
    record_.ChangeAlertKinds = QStringLiteral("Back,gone");
    record_.ChangeUnknownOnly = true;
    Open();
    const auto boxes = Shown<QWidget>("fsChangeKinds")->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 5);
    QStringList checked;
    for (QCheckBox* box : boxes) {
        if (box->isChecked()) {
            checked.append(box->text());
        }
    }
    EXPECT_EQ(checked, QStringList({"Gone", "Back"}));
    EXPECT_TRUE(Shown<QCheckBox>("cbChangeUnknownOnly")->isChecked());
    boxes[0]->click();  // New
    boxes[4]->click();  // Back
    Click("bOK");
    EXPECT_EQ(record_.ChangeAlertKinds, QStringLiteral("new,gone"));
    EXPECT_TRUE(record_.ChangeUnknownOnly);

    Open();
    Click("bDefault");
    Click("bOK");
    EXPECT_EQ(record_.ChangeAlertKinds, QStringLiteral("new,gone,changed,moved,back"));
    EXPECT_FALSE(record_.ChangeUnknownOnly);
}

// An address holding a password is refused on the page, as the command line
// refuses it; the dialog stays open and nothing is stored or saved.
TEST_F(OptionsDialogTest, AddressWithAPasswordIsRefusedInTheDialog) {
    const struct {
        const char* name;
        QString TOptionsSetting::*field;
        QString typed;
        const char* says;
        QString taken;  // the address as it may be given
    } cases[] = {
        {"eChangeNotifyUrl", &TOptionsSetting::ChangeNotifyUrl,
         QStringLiteral("https://me:secret@hooks.example/x"), "post to",
         QStringLiteral("https://hooks.example/t0ken")},
        {"eChangeMqttUrl", &TOptionsSetting::ChangeMqttUrl,
         QStringLiteral("mqtt://me:secret@127.0.0.1/lan"), "MQTT address",
         QStringLiteral("mqtt://me@127.0.0.1/lan")},
    };
    for (const auto& c : cases) {
        saves_ = 0;
        Open();
        auto* field = Control<QLineEdit>(c.name);
        field->setText(c.typed);  // from the first tab: OK brings the refused text forward
        Click("bOK");
        EXPECT_TRUE(dialog_->isVisible()) << c.name;
        EXPECT_EQ(saves_, 0) << c.name;
        EXPECT_TRUE((record_.*c.field).isEmpty()) << c.name;
        auto* refused = Control<QLabel>("lbOptionRefused");
        EXPECT_TRUE(refused->isVisible()) << c.name;
        EXPECT_TRUE(refused->text().contains(QString::fromLatin1(c.says)))
            << refused->text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), field) << c.name;

        field->setText(c.taken);
        Click("bOK");
        EXPECT_EQ(dialog_->result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(saves_, 1) << c.name;
        EXPECT_EQ(record_.*c.field, c.taken) << c.name;
    }
}

// The history's place: a server's address is kept only with "a PostgreSQL
// server" chosen, never with a password in it; "this computer" empties it.
TEST_F(OptionsDialogTest, HistoryServerIsChosenWithItsAddressAndNoPassword) {
    const QString address = QStringLiteral("postgresql://scanner@db.example:5433/history");
    Open();
    auto* place = Control<QComboBox>("cbHistoryPlace");
    auto* server = Control<QLineEdit>("eHistoryServer");
    EXPECT_EQ(place->currentIndex(), 0);
    EXPECT_EQ(place->currentText(), QStringLiteral("this computer"));
    place->setCurrentIndex(1);
    server->setText(QStringLiteral("postgresql://scanner:secret@db.example/history"));
    Click("bOK");
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(saves_, 0);
    EXPECT_TRUE(Control<QLabel>("lbOptionRefused")->text().contains(QLatin1String("password")));
    server->setText(address);
    Click("bOK");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(record_.HistoryDatabase, address);

    Open();
    EXPECT_EQ(Control<QComboBox>("cbHistoryPlace")->currentIndex(), 1);
    EXPECT_EQ(Control<QLineEdit>("eHistoryServer")->text(), address);
    Control<QComboBox>("cbHistoryPlace")->setCurrentIndex(0);
    Click("bOK");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_TRUE(record_.HistoryDatabase.isEmpty());
}

TEST_F(OptionsDialogTest, RefusedSaveIsShownAndTheDialogStaysOpen) {
    failSave_ = true;
    Open();
    QSignalSpy chosen(dialog_.get(), &TfrmOptions::AutoRefreshChosen);
    Spin("seScanThread")->setValue(55);
    ModalDriver driver;
    driver.ThenAnswer(QMessageBox::Ok);
    Click("bOK");
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(driver.messages, QStringList{"Unable to write to /read-only/options.ini"});
    EXPECT_EQ(driver.captions, QStringList{"Vantor IP Scanner"});
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(record_.ScanThread, 55);
    EXPECT_TRUE(chosen.isEmpty());

    failSave_ = false;
    Click("bOK");
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(chosen.size(), 1);
}

// Enter closes nothing; Escape closes as Cancel does, from any control.
TEST_F(OptionsDialogTest, EnterDoesNotCloseTheDialogAndEscapeCancels) {
    for (const char* name : {"ePort", "seScanThread", "cbScanPort", "seSweepInFlight"}) {
        Open();
        QWidget* control = Shown<QWidget>(name);
        control->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(dialog_->isVisible()) << name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(dialog_->isVisible()) << name;
        EXPECT_EQ(dialog_->result(), QDialog::Rejected) << name;
    }
    EXPECT_EQ(saves_, 0);
    for (QPushButton* button : dialog_->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();
    }
}

// The scan page keeps its classic order; the tab bar closes the round, and
// from it the second tab is reached with Right, its controls top to bottom.
TEST_F(OptionsDialogTest, TabVisitsTheControlsInOrder) {
    const char* first[] = {"cbScanPort",       "cbShowDeadHost", "cbOnlyScanIP", "ePort",
                           "bShowPortDetails", "cbAutoRefresh",  "seAutoTime",   "bOK",
                           "bCancel",          "seScanThread",   "seIPTimeout",  "sePortTimeout",
                           "bDefault",         "tabBar",         "cbScanPort"};
    const char* second[] = {"tabBar",
                            "seSweepInFlight",
                            "cbExtendedHostInfo",
                            "cbIdentifyKinds",
                            "cbKeepHistory",
                            "seHistoryScans",
                            "eSite",
                            "cbHistoryPlace",
                            "eHistoryServer",
                            "cbMarkChanges",
                            "cbMarkUnknownDevices",
                            "eChangeCommand",
                            "eChangeNotifyUrl",
                            "eChangeMqttUrl",
                            "eChangeMqttPasswordFile",
                            "fsChangeKinds",
                            "fsChangeKinds",
                            "fsChangeKinds",
                            "fsChangeKinds",
                            "fsChangeKinds",
                            "cbChangeUnknownOnly",
                            "bOK",
                            "bCancel",
                            "bDefault",
                            "tabBar"};
    Open();
    auto* tabBar = dialog_->findChild<QTabWidget*>(QStringLiteral("tabs"))->tabBar();
    tabBar->setObjectName(QStringLiteral("tabBar"));
    auto visits = [&](const auto& order) {
        for (std::size_t i = 1; i < std::size(order); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* expected = Control<QWidget>(order[i]);
            QWidget* focused = QApplication::focusWidget();
            EXPECT_TRUE(focused == expected || expected->isAncestorOf(focused))
                << "step " << i << ": expected " << order[i];
        }
    };
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>("cbScanPort"));
    visits(first);
    QTest::keyClick(tabBar, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), tabBar);
    QTest::keyClick(tabBar, Qt::Key_Right);
    visits(second);
}

// The scan page holds its classic controls in two untitled frames and nothing
// else; every later option is on the second tab, in a titled frame, with a
// tooltip saying what it does.
TEST_F(OptionsDialogTest, LaterOptionsAreGroupedOnTheSecondTab) {
    Open();
    auto* tabs = dialog_->findChild<QTabWidget*>(QStringLiteral("tabs"));
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    QStringList scanControls;
    for (QWidget* control : tabs->widget(0)->findChildren<QWidget*>()) {
        if (!control->objectName().isEmpty() && control->focusPolicy() != Qt::NoFocus) {
            scanControls.append(control->objectName());
        }
    }
    scanControls.removeIf([](const QString& name) { return name.startsWith(u"qt_"); });
    scanControls.sort();
    EXPECT_EQ(scanControls, QStringList({"bShowPortDetails", "cbAutoRefresh", "cbOnlyScanIP",
                                         "cbScanPort", "cbShowDeadHost", "ePort", "seAutoTime",
                                         "seIPTimeout", "sePortTimeout", "seScanThread"}));
    const auto scanFrames = tabs->widget(0)->findChildren<QGroupBox*>();
    EXPECT_EQ(scanFrames.size(), 2);
    for (QGroupBox* frame : scanFrames) {
        EXPECT_TRUE(frame->title().isEmpty()) << frame->title().toStdString();
    }

    QStringList later;
    for (const MoreOptionGroup& group : MoreOptionGroups()) {
        for (const MoreOption& option : group.options) {
            later.append(QString::fromLatin1(option.name));
            auto* control = Control<QWidget>(option.name);
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(tabs->widget(1)->isAncestorOf(control)) << option.name;
            auto* frame = qobject_cast<QGroupBox*>(control->parentWidget()->parentWidget());
            ASSERT_NE(frame, nullptr) << option.name;
            EXPECT_EQ(frame->title(), group.title) << option.name;
            EXPECT_FALSE(group.title.isEmpty()) << option.name;
            EXPECT_GE(control->toolTip().size(), 20) << option.name;
        }
    }
    later.sort();
    EXPECT_EQ(later,
              QStringList({"cbChangeUnknownOnly", "cbExtendedHostInfo", "cbHistoryPlace",
                           "cbIdentifyKinds", "cbKeepHistory", "cbMarkChanges",
                           "cbMarkUnknownDevices", "eChangeCommand", "eChangeMqttPasswordFile",
                           "eChangeMqttUrl", "eChangeNotifyUrl", "eHistoryServer", "eSite",
                           "fsChangeKinds", "seHistoryScans", "seSweepInFlight"}));
}

TEST_F(OptionsDialogTest, PortDetailsOpensThePortNumbersPage) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    Open();
    Click("bShowPortDetails");
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.at(0), QUrl(kPortNumbersPage));
    EXPECT_TRUE(dialog_->isVisible());
}

// A table as another option would extend it: a drop-down over an
// enumeration and a number that only a check box makes editable, each shown,
// stored and reset from its entry alone.
TEST(MoreOptionsPage, BuildsShowsStoresAndResetsFromItsTable) {
    MoreOption minutes = Number("seMinutes", QStringLiteral("&Minutes:"), QStringLiteral("tip"),
                                &TOptionsSetting::AutoTime, {1, 100, 1, 5});
    minutes.enabledBy = "cbGrid";
    const std::vector<MoreOptionGroup> table = {
        {QStringLiteral("Window"),
         {Choice("cbState", QStringLiteral("&State:"), QStringLiteral("tip"),
                 &TOptionsSetting::WindowState, {QStringLiteral("Normal"), QStringLiteral("Big")},
                 WindowShowState::Normal)}},
        {QStringLiteral("Grid"),
         {Check("cbGrid", QStringLiteral("Grid"), QStringLiteral("tip"),
                &TOptionsSetting::ShowGridLines, true),
          minutes}},
    };
    MoreOptionsPage page(nullptr, table);
    page.show();
    auto* state = page.findChild<QComboBox*>(QStringLiteral("cbState"));
    auto* grid = page.findChild<QCheckBox*>(QStringLiteral("cbGrid"));
    auto* spin = page.findChild<QSpinBox*>(QStringLiteral("seMinutes"));
    ASSERT_TRUE(state != nullptr && grid != nullptr && spin != nullptr);
    EXPECT_EQ(page.TabOrder(), (QList<QWidget*>{state, grid, spin}));

    TOptionsSetting record;
    record.WindowState = WindowShowState::Maximized;
    record.ShowGridLines = false;
    record.AutoTime = 7;
    page.ShowRecord(record);
    EXPECT_EQ(state->currentText(), QStringLiteral("Big"));
    EXPECT_FALSE(grid->isChecked());
    EXPECT_EQ(spin->value(), 7);
    EXPECT_FALSE(spin->isEnabled());

    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(spin->isEnabled());
    state->setFocus();
    QTest::keyClick(state, Qt::Key_Up);
    spin->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(spin, QStringLiteral("250"));
    page.SettleTyping();
    page.StoreRecord(record);
    EXPECT_EQ(record.WindowState, WindowShowState::Normal);
    EXPECT_TRUE(record.ShowGridLines);
    EXPECT_EQ(record.AutoTime, 100);

    record.WindowState = WindowShowState::Maximized;
    record.ShowGridLines = false;
    page.ShowRecord(record);
    page.ResetToDefaults();
    page.StoreRecord(record);
    EXPECT_EQ(record.WindowState, WindowShowState::Normal);
    EXPECT_TRUE(record.ShowGridLines);
    EXPECT_EQ(record.AutoTime, 5);
    EXPECT_TRUE(spin->isEnabled());
}

// The dialog against the real settings store and file.
TEST(OptionsDialogStore, OkWritesAnEmptyPortListToTheFileAndRefusedWritesAreShown) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.ini"));
    const TOptionsSetting saved = OptionsSetting;
    OptionsSetting = Sample();
    {
        TfrmOptions dialog(nullptr, OptionsSetting,
                           [path] { LoadSaveOptionsAt(path, false, nullptr); });
        dialog.show();
        dialog.findChild<QLineEdit*>(QStringLiteral("ePort"))->clear();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("bOK")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\r\nPort=\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Scan Thread=12\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\nHistory Scans=30\r\n")) << text.toStdString();
    EXPECT_EQ(OptionsSetting.Port, QString());

    const QString refused = dir.filePath(QStringLiteral("missing-folder/options.ini"));
    vantor::test::ModalDriver driver;
    driver.ThenAnswer(QMessageBox::Ok);
    TfrmOptions dialog(nullptr, OptionsSetting,
                       [refused] { LoadSaveOptionsAt(refused, false, nullptr); });
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("bOK")), Qt::LeftButton);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(driver.messages, QStringList{"Unable to write to " + refused});
    EXPECT_TRUE(dialog.isVisible());
    OptionsSetting = saved;
}
