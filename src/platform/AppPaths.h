#pragma once

// Where the program keeps "options.ini": beside the executable when its
// directory is the user's own and writable (portable use), otherwise in the
// user's configuration directory.

#include <QString>
#include <optional>

namespace vantor::platform {

inline constexpr char kSettingsFileName[] = "options.ini";
inline constexpr char kConfigFolderName[] = "vantor-ipscan";

// What the choice depends on, so that it can be made for any executable and
// environment.
struct SettingsLocationInputs {
    QString executableDir;  // the directory of the running executable
    QString xdgConfigHome;  // $XDG_CONFIG_HOME, empty when unset
    QString home;           // the user's home directory
};

struct SettingsLocation {
    QString path;  // the full path of the settings file
    // Empty, or why an "options.ini" beside the program was passed over
    // (a link, not a regular file, another user's file); for the user, once.
    QString note;
};

// The executable's directory is used when the running user owns it, may write
// to it, and it is not part of the system's install tree (/usr, /bin, /sbin,
// /lib...), so that an installed program run by root does not drop its
// settings among system files; and only while an "options.ini" there is
// missing or a regular file of that user: a settings save never writes
// through a link or into someone else's file. Otherwise the file lives in
// $XDG_CONFIG_HOME (an absolute path; default home/.config) in a folder named
// for the program, which is created when missing.
SettingsLocation ChooseSettingsLocation(const SettingsLocationInputs& inputs);
QString SettingsFileLocation(const SettingsLocationInputs& inputs);

// The program's folder in the user's configuration directory.
QString ConfigFolder(const SettingsLocationInputs& inputs);

// The same for the running process (QCoreApplication's executable directory,
// the environment and the home directory).
SettingsLocationInputs InputsForThisProcess();
QString SettingsFileLocationForThisProcess();

// The file a settings save may replace for path: path itself when it is
// missing or a regular file of the running user; the target of a link that
// lies in configFolder when the target is a regular file of the running user
// (as dotfile managers make); nothing otherwise.
std::optional<QString> SettingsWriteTarget(const QString& path, const QString& configFolder);

}  // namespace vantor::platform
