#include "Global.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/AppPaths.h"
#include "platform/Profile.h"

namespace vantor::settings {

TOptionsSetting OptionsSetting;

namespace {

const QString kOptions = QStringLiteral("Options");
const QString kWindow = QStringLiteral("Window");
const QString kExtendedHostInfoKey = QStringLiteral("Extended Host Info");
const QString kChangeAlertKindsKey = QStringLiteral("Change Alert Kinds");
const QString kChangeUnknownOnlyKey = QStringLiteral("Change Unknown Only");
const QString kIdentifyKindsKey = QStringLiteral("Identify Device Kinds");
const QString kHistoryDatabaseKey = QStringLiteral("History Database");
const QString kSiteKey = QStringLiteral("Site");
const QString kHistoryScansKey = QStringLiteral("History Scans");
const QString kSweepInFlightKey = QStringLiteral("Sweep In Flight");
const QString kChangeCommandKey = QStringLiteral("Change Command");
const QString kChangeNotifyUrlKey = QStringLiteral("Change Notify URL");
const QString kChangeMqttUrlKey = QStringLiteral("Change MQTT URL");
const QString kChangeMqttPasswordFileKey = QStringLiteral("Change MQTT Password File");

std::mutex& PathMutex() {
    static std::mutex mutex;
    return mutex;
}
QString& OverriddenPath() {
    static QString path;
    return path;
}
// Why the settings left the program's folder; told once, at the first load.
QString& PendingLocationNote() {
    static QString note;
    return note;
}

void ReadOptions(const platform::ProfileFile& file) {
    TOptionsSetting& o = OptionsSetting;
    o.ShowGridLines = file.ReadBool(kOptions, QStringLiteral("ShowGridLines"), false);
    o.ScanPort = file.ReadBool(kOptions, QStringLiteral("Scan Port"), false);
    o.Port = file.ReadString(kOptions, QStringLiteral("Port"), kDefaultPortList);
    o.ShowDeadHost =
        file.ReadBool(kOptions, QStringLiteral("Show Dead Host"), kDefaultShowDeadHost);
    o.OnlyScanIP = file.ReadBool(kOptions, QStringLiteral("Only Scan IP"), false);
    const int threads =
        file.ReadInteger(kOptions, QStringLiteral("Scan Thread"), kDefaultScanThread);
    o.ScanThread = threads < 1 ? 1 : threads;
    o.SweepInFlight = std::clamp(
        file.ReadInteger(kOptions, kSweepInFlightKey, kDefaultSweepInFlight), 1, kMaxSweepInFlight);
    o.IPTimeout = file.ReadInteger(kOptions, QStringLiteral("IP Timeout"), kDefaultIPTimeout);
    o.PortTimeout = file.ReadInteger(kOptions, QStringLiteral("Port Timeout"), kDefaultPortTimeout);
    o.FirstIP = file.ReadString(kOptions, QStringLiteral("FirstIP"), QStringLiteral("0.0.0.0"));
    o.EndIP = file.ReadString(kOptions, QStringLiteral("EndIP"), QStringLiteral("0.0.0.0"));
    o.AutoRefresh = file.ReadBool(kOptions, QStringLiteral("AutoRefresh"), false);
    o.AutoTime = file.ReadInteger(kOptions, QStringLiteral("AutoTime"), kDefaultAutoTime);
    o.KeepHistory = file.ReadBool(kOptions, QStringLiteral("Keep History"), true);
    o.MarkChanges = file.ReadBool(kOptions, QStringLiteral("Mark Changes"), true);
    o.MarkUnknownDevices = file.ReadBool(kOptions, QStringLiteral("Mark Unknown Devices"), true);
    o.ExtendedHostInfo = file.ReadBool(kOptions, kExtendedHostInfoKey, kDefaultExtendedHostInfo);
    o.IdentifyKinds = file.ReadBool(kOptions, kIdentifyKindsKey, kDefaultIdentifyKinds);
    o.HistoryDatabase = file.ReadString(kOptions, kHistoryDatabaseKey, QString());
    o.Site = file.ReadString(kOptions, kSiteKey, QString());
    o.ChangeCommand = file.ReadString(kOptions, kChangeCommandKey, QString());
    o.ChangeNotifyUrl = file.ReadString(kOptions, kChangeNotifyUrlKey, QString());
    o.ChangeMqttUrl = file.ReadString(kOptions, kChangeMqttUrlKey, QString());
    o.ChangeMqttPasswordFile = file.ReadString(kOptions, kChangeMqttPasswordFileKey, QString());
    o.ChangeAlertKinds =
        file.ReadString(kOptions, kChangeAlertKindsKey, kChangeKindWords.join(QLatin1Char(',')));
    o.ChangeUnknownOnly = file.ReadBool(kOptions, kChangeUnknownOnlyKey, false);
}

// A count outside 1 to kMaxHistoryScans is a slip, not a wish to keep next to
// nothing: it gives the default, and the user is told.
std::optional<QString> ReadHistoryScans(const platform::ProfileFile& file, const QString& path) {
    const int stored = file.ReadInteger(kOptions, kHistoryScansKey, kDefaultHistoryScans);
    const bool inRange = stored >= 1 && stored <= kMaxHistoryScans;
    OptionsSetting.HistoryScans = inRange ? stored : kDefaultHistoryScans;
    if (inRange) {
        return std::nullopt;
    }
    return QStringLiteral(
               "The settings file \"%1\" says History Scans=%2, which is not between 1 "
               "and %3: the scan history keeps the default, %4 scans of each set of "
               "targets.")
        .arg(path)
        .arg(stored)
        .arg(kMaxHistoryScans)
        .arg(kDefaultHistoryScans);
}

void ReadPlacement(const platform::ProfileFile& file, WindowPlacement& window) {
    if (file.ReadInteger(kWindow, QStringLiteral("State"), kShowStateNormal) ==
        kShowStateMaximized) {
        OptionsSetting.WindowState = WindowShowState::Maximized;
        return;
    }
    const QSize screen = window.ScreenSize();
    const QRect current = window.CurrentBounds();
    const int left =
        file.ReadInteger(kWindow, QStringLiteral("Left"), (screen.width() - current.width()) / 2);
    const int top =
        file.ReadInteger(kWindow, QStringLiteral("Top"), (screen.height() - current.height()) / 2);
    const int width = file.ReadInteger(kWindow, QStringLiteral("Width"), current.width());
    const int height = file.ReadInteger(kWindow, QStringLiteral("Height"), current.height());
    window.ApplyBounds(QRect(left, top, width, height));
}

// Saves after every key, so that a refused write stops exactly at its key
// and everything written before it stays in the file.
class KeyWriter {
public:
    // Only the user's own regular file is loaded and replaced, or the own file
    // a link in the user's configuration folder points to; any other file is
    // not even opened (a pipe would block), and every key is refused.
    explicit KeyWriter(const QString& path) : path_(path) {
        const auto target = platform::SettingsWriteTarget(
            path, platform::ConfigFolder(platform::InputsForThisProcess()));
        if (target) {
            platform::RemoveLeftoverTemporaries(*target);
            file_.emplace(*target, kSettingsSizeLimit);
        }
    }

    void Text(const QString& section, const QString& key, const QString& value) {
        if (!file_ || !file_->WriteString(section, key, value) || !file_->Save()) {
            throw IniWriteError(path_);
        }
    }
    void Integer(const QString& section, const QString& key, int value) {
        Text(section, key, QString::number(value));
    }
    void Bool(const QString& section, const QString& key, bool value) {
        Text(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
    }

private:
    QString path_;
    std::optional<platform::ProfileFile> file_;
};

void WriteOptions(KeyWriter& out) {
    const TOptionsSetting& o = OptionsSetting;
    out.Bool(kOptions, QStringLiteral("ShowGridLines"), o.ShowGridLines);
    out.Bool(kOptions, QStringLiteral("Scan Port"), o.ScanPort);
    out.Text(kOptions, QStringLiteral("Port"), o.Port);
    out.Bool(kOptions, QStringLiteral("Show Dead Host"), o.ShowDeadHost);
    out.Bool(kOptions, QStringLiteral("Only Scan IP"), o.OnlyScanIP);
    out.Integer(kOptions, QStringLiteral("Scan Thread"), o.ScanThread);
    out.Integer(kOptions, QStringLiteral("IP Timeout"), o.IPTimeout);
    out.Integer(kOptions, QStringLiteral("Port Timeout"), o.PortTimeout);
    out.Text(kOptions, QStringLiteral("FirstIP"), o.FirstIP);
    out.Text(kOptions, QStringLiteral("EndIP"), o.EndIP);
    out.Bool(kOptions, QStringLiteral("AutoRefresh"), o.AutoRefresh);
    out.Integer(kOptions, QStringLiteral("AutoTime"), o.AutoTime);
    out.Bool(kOptions, QStringLiteral("Keep History"), o.KeepHistory);
    out.Bool(kOptions, QStringLiteral("Mark Changes"), o.MarkChanges);
    out.Bool(kOptions, kExtendedHostInfoKey, o.ExtendedHostInfo);
    out.Integer(kOptions, kHistoryScansKey, o.HistoryScans);
    out.Integer(kOptions, kSweepInFlightKey, o.SweepInFlight);
    out.Bool(kOptions, QStringLiteral("Mark Unknown Devices"), o.MarkUnknownDevices);
    out.Text(kOptions, kChangeCommandKey, o.ChangeCommand);
    out.Text(kOptions, kChangeNotifyUrlKey, o.ChangeNotifyUrl);
    out.Text(kOptions, kChangeMqttUrlKey, o.ChangeMqttUrl);
    out.Text(kOptions, kChangeMqttPasswordFileKey, o.ChangeMqttPasswordFile);
    out.Text(kOptions, kChangeAlertKindsKey, o.ChangeAlertKinds);
    out.Bool(kOptions, kChangeUnknownOnlyKey, o.ChangeUnknownOnly);
    out.Bool(kOptions, kIdentifyKindsKey, o.IdentifyKinds);
    out.Text(kOptions, kHistoryDatabaseKey, o.HistoryDatabase);
    out.Text(kOptions, kSiteKey, o.Site);
}

void WritePlacement(KeyWriter& out, const WindowPlacement& window) {
    if (const auto state = window.ShowState()) {
        out.Integer(kWindow, QStringLiteral("State"), *state);
    }
    const QRect bounds = window.CurrentBounds();
    out.Integer(kWindow, QStringLiteral("Left"), bounds.left());
    out.Integer(kWindow, QStringLiteral("Top"), bounds.top());
    out.Integer(kWindow, QStringLiteral("Width"), bounds.width());
    out.Integer(kWindow, QStringLiteral("Height"), bounds.height());
}

}  // namespace

IniWriteError::IniWriteError(const QString& path)
    : std::runtime_error(QStringLiteral("Unable to write to %1").arg(path).toStdString()),
      path_(path) {}

QString SettingsFilePath() {
    std::lock_guard lock(PathMutex());
    if (OverriddenPath().isEmpty()) {
        const platform::SettingsLocation location =
            platform::ChooseSettingsLocation(platform::InputsForThisProcess());
        OverriddenPath() = location.path;
        PendingLocationNote() = location.note;
    }
    return OverriddenPath();
}

void OverrideSettingsFilePath(const QString& path) {
    std::lock_guard lock(PathMutex());
    OverriddenPath() = path;
}

std::optional<QString> LoadSaveOptions(bool Reading, WindowPlacement* window) {
    const QString path = SettingsFilePath();
    QString note;
    if (Reading) {
        std::lock_guard lock(PathMutex());
        note = std::exchange(PendingLocationNote(), QString());
    }
    const auto problem = LoadSaveOptionsAt(path, Reading, window);
    if (note.isEmpty() || !problem) {
        return note.isEmpty() ? problem : std::optional<QString>(note);
    }
    return note + u'\n' + *problem;
}

std::optional<QString> LoadSaveOptionsAt(const QString& path, bool Reading,
                                         WindowPlacement* window) {
    if (Reading) {
        const platform::ProfileFile file(path, kSettingsSizeLimit);
        ReadOptions(file);
        const auto historyNote = ReadHistoryScans(file, path);
        if (window != nullptr) {
            ReadPlacement(file, *window);
        }
        if (file.IsTooLarge()) {
            return QStringLiteral(
                       "The settings file \"%1\" holds more than 1 MiB, so it was not "
                       "read: the default settings are used, and the file is left as "
                       "it is.")
                .arg(path);
        }
        return historyNote;
    }
    KeyWriter out(path);
    WriteOptions(out);
    if (window != nullptr) {
        WritePlacement(out, *window);
    }
    return std::nullopt;
}

}  // namespace vantor::settings
