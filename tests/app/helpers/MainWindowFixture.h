#pragma once

// The main window under test: a settings file of the test's own, a window
// shown and active with its local address known, and the children the tests
// reach by name. Shared by the main window's test programs.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/ui/MainWindow.h"
#include "settings/Global.h"
#include "widgets/RIPEdit.h"

namespace vantor::app::window_test {

using settings::OptionsSetting;

inline const QString kLocalAddress = QStringLiteral("192.168.5.77");

template <typename T>
T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

inline widgets::TRIPEdit* StartEdit(const TfrmMain& w) {
    return Child<widgets::TRIPEdit>(w, "reStartIP");
}
inline widgets::TRIPEdit* EndEdit(const TfrmMain& w) {
    return Child<widgets::TRIPEdit>(w, "reEndIP");
}
inline QAction* Action(const TfrmMain& w, const char* name) {
    return Child<QAction>(w, name);
}
inline QTimer* Timer(const TfrmMain& w) {
    return Child<QTimer>(w, "Timer1");
}

inline QStringList Addresses(const ResultModel& rows) {
    QStringList out;
    for (int row = 0; row < rows.RowCount(); ++row) {
        out << rows.RowAddress(row);
    }
    return out;
}

class MainWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        settingsPath_ = dir_.filePath("options.ini");
        settings::OverrideSettingsFilePath(settingsPath_);
        OptionsSetting.WindowState = settings::WindowShowState::Normal;
    }

    void TearDown() override { settings::OverrideSettingsFilePath({}); }

    void WriteFile(const QString& path, const QByteArray& text) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    void WriteSettings(const QByteArray& text) const { WriteFile(settingsPath_, text); }

    static void Activate(QWidget* window) {
        window->activateWindow();
        ASSERT_TRUE(
            QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000));
    }

    // A shown, active window whose local address lookup has answered.
    static std::unique_ptr<TfrmMain> Open(const QString& localAddress = kLocalAddress) {
        auto window = std::make_unique<TfrmMain>([localAddress] { return localAddress; });
        QSignalSpy known(window.get(), &TfrmMain::localIPKnown);
        window->show();
        Activate(window.get());
        EXPECT_TRUE(!known.isEmpty() || known.wait(5000));
        return window;
    }

    // Returns from a dialog of the program: what makes the window active again.
    static void ReturnFromDialog(TfrmMain& window, const std::function<void()>& meanwhile = {}) {
        QDialog dialog(&window);
        dialog.show();
        Activate(&dialog);
        if (meanwhile) {
            meanwhile();
        }
        dialog.close();
        Activate(&window);
    }

    static void WaitUntilIdle(const TfrmMain& window) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.Controller().IsRunning(); }, 20000));
    }

    QTemporaryDir dir_;
    QString settingsPath_;
};

}  // namespace vantor::app::window_test
