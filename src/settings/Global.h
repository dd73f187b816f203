#pragma once

// The settings record of the program and its store, "options.ini".
//
// One process-wide record, OptionsSetting, is loaded once at start and saved on
// close and when the options dialog is confirmed. Every other layer reads the
// record, never the file. Numbers and booleans are AtomicValues because sweep
// workers read them while the main thread may write them; texts are read on
// the main thread only.

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "platform/AtomicValue.h"

namespace vantor::settings {

enum class WindowShowState { Normal, Maximized };

// The kinds of change a scan can tell, as the settings file and the command
// line's --alert-on name them; a change kind's bit is its place here.
inline const QStringList kChangeKindWords = {QStringLiteral("new"), QStringLiteral("gone"),
                                             QStringLiteral("changed"), QStringLiteral("moved"),
                                             QStringLiteral("back")};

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
    // Echoes each sweep worker keeps outstanding at once; 1 sends the next
    // address only when the last one has answered or timed out. A zero-filled
    // record counts as 1.
    platform::AtomicValue<int> SweepInFlight;
    platform::AtomicValue<int> IPTimeout;    // milliseconds
    platform::AtomicValue<int> PortTimeout;  // milliseconds
    platform::AtomicValue<WindowShowState> WindowState;
    // The scan history: whether the window saves its scans, and whether it
    // marks what changed since the last scan of the same targets.
    platform::AtomicValue<bool> KeepHistory;
    platform::AtomicValue<bool> MarkChanges;
    // Hardware address, vendor, names beyond NetBIOS and hosts that ignore ping.
    platform::AtomicValue<bool> ExtendedHostInfo;
    // How many scans of each set of targets the history keeps.
    platform::AtomicValue<int> HistoryScans;
    // Rows of devices the user has not marked known are shown in bold.
    platform::AtomicValue<bool> MarkUnknownDevices;
    // Ask each answering host what it is (DNS-SD services, UPnP, the banners of
    // the open ports the port scan found); off sends nothing beyond the host
    // information above and hides the Kind and Model columns.
    platform::AtomicValue<bool> IdentifyKinds;
    // Where the scan history lives: empty for this computer's own file, or a
    // postgresql://[user@]host[:port]/dbname address shared by several sites
    // (its password comes from libpq's own files, never from here).
    QString HistoryDatabase;
    // The site every saved scan records; empty for this machine's host name.
    QString Site;
    // How an auto-refresh that finds changes tells them besides the desktop
    // notice; each empty is off. Paths and addresses only: a password lives
    // in the file named here, never in the settings file.
    QString ChangeCommand;
    QString ChangeNotifyUrl;
    QString ChangeMqttUrl;
    QString ChangeMqttPasswordFile;
    // Which changes are told those ways (kChangeKindWords, comma-separated),
    // and whether devices marked known are left out of them.
    QString ChangeAlertKinds = kChangeKindWords.join(QLatin1Char(','));
    platform::AtomicValue<bool> ChangeUnknownOnly;
};

// The defaults of a key that is missing from the file.
inline const QString kDefaultPortList = QStringLiteral("21, 22, 23, 24, 25, 79, 80, 110, 119");
inline constexpr bool kDefaultShowDeadHost = true;
inline constexpr int kDefaultAutoTime = 1;
inline constexpr int kDefaultScanThread = 40;
inline constexpr int kDefaultSweepInFlight = 64;
// 100 workers at this count hold a whole /16 in one round.
inline constexpr int kMaxSweepInFlight = 1024;
inline constexpr int kDefaultIPTimeout = 2000;
inline constexpr int kDefaultPortTimeout = 100;
inline constexpr bool kDefaultExtendedHostInfo = true;
inline constexpr bool kDefaultIdentifyKinds = true;
inline constexpr int kDefaultHistoryScans = 200;
// A stored count outside 1 to this gives the default (and a message): at
// about 25 KB a /24 scan, it already allows gigabytes for one set of targets.
inline constexpr int kMaxHistoryScans = 100000;

// The process-wide settings record; zero-filled until the first load.
extern TOptionsSetting OptionsSetting;

// The main window's placement as the store reads and writes it (section
// "Window"). The main window implements it; the store stays free of widgets.
class WindowPlacement {
public:
    virtual ~WindowPlacement() = default;
    // The window's outer bounds in pixels.
    [[nodiscard]] virtual QRect CurrentBounds() const = 0;
    // The size of the screen the window is on, in pixels.
    [[nodiscard]] virtual QSize ScreenSize() const = 0;
    // Moves and sizes the window to bounds exactly as given.
    virtual void ApplyBounds(const QRect& bounds) = 0;
    // The show state: 1 normal, 2 minimized, 3 maximized; nothing when it
    // cannot be queried (then no state is written).
    [[nodiscard]] virtual std::optional<int> ShowState() const = 0;
};

inline constexpr int kShowStateNormal = 1;
inline constexpr int kShowStateMinimized = 2;
inline constexpr int kShowStateMaximized = 3;

// Raised when the settings file refuses a write: "Unable to write to <path>".
// The keys written before the refused one stay in the file.
class IniWriteError : public std::runtime_error {
public:
    explicit IniWriteError(const QString& path);
    [[nodiscard]] const QString& Path() const { return path_; }
    [[nodiscard]] QString Text() const { return QString::fromUtf8(what()); }

private:
    QString path_;
};

// The most bytes a settings file may hold; a larger one is not read (the
// defaults are used) and never saved over.
inline constexpr qint64 kSettingsSizeLimit = 1024 * 1024;

// Full path of "options.ini" (see platform/AppPaths.h), chosen once per run.
QString SettingsFilePath();
// Points the store at another file; an empty path returns to the default.
// For tests and for a caller that keeps its settings elsewhere.
void OverrideSettingsFilePath(const QString& path);

// Reading: fills OptionsSetting from the settings file and applies the stored
// placement to window. Returns what the user should be told, if anything: a
// file refused for its size, a value that gives its default instead, and (on
// the first load of the run only) why the settings live somewhere else than
// beside the program.
// Writing: writes OptionsSetting and window's placement to the file, key by
// key, throwing IniWriteError at the first refused key. A file that is not a
// regular file of the running user is refused, except for a link in the
// user's configuration folder to such a file, which is written through.
// With no window, section "Window" is neither read nor written.
std::optional<QString> LoadSaveOptions(bool Reading, WindowPlacement* window);
// The same for a settings file at path.
std::optional<QString> LoadSaveOptionsAt(const QString& path, bool Reading,
                                         WindowPlacement* window);

}  // namespace vantor::settings
