#pragma once

// The settings record of the program and its store, "options.ini".
//
// One process-wide record, OptionsSetting, is loaded once at start and saved on
// close and when the options dialog is confirmed. Every other layer reads the
// record, never the file. Numbers and booleans are AtomicValues because sweep
// workers read them while the main thread may write them; texts are read on
// the main thread only.

#include <QString>

#include "platform/AtomicValue.h"

namespace vantor::settings {

enum class WindowShowState { Normal, Maximized };

struct TOptionsSetting {
    platform::AtomicValue<bool> ShowGridLines;
    platform::AtomicValue<bool> ScanPort;
    QString Port;
    platform::AtomicValue<bool> ShowDeadHost;
    platform::AtomicValue<bool> OnlyScanIP;
    platform::AtomicValue<bool> AutoRefresh;
    platform::AtomicValue<int> AutoTime;  // minutes
    QString FirstIP;
    QString EndIP;
    platform::AtomicValue<int> ScanThread;
    platform::AtomicValue<int> IPTimeout;    // milliseconds
    platform::AtomicValue<int> PortTimeout;  // milliseconds
    platform::AtomicValue<WindowShowState> WindowState;
};

// The defaults of a key that is missing from the file.
inline const QString kDefaultPortList = QStringLiteral("21, 22, 23, 24, 25, 79, 80, 110, 119");
inline constexpr bool kDefaultShowDeadHost = true;
inline constexpr int kDefaultAutoTime = 1;
inline constexpr int kDefaultScanThread = 40;
inline constexpr int kDefaultIPTimeout = 2000;
inline constexpr int kDefaultPortTimeout = 100;

// The process-wide settings record; zero-filled until the first load.
extern TOptionsSetting OptionsSetting;

}  // namespace vantor::settings
