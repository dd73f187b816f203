#pragma once

// Where the program keeps "options.ini": beside the executable when its
// directory is writable (portable use), otherwise in the user's configuration
// directory.

#include <QString>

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

// The full path of the settings file. The executable's directory is used when
// the user may write to it and it is not part of the system's install tree
// (/usr, /bin, /sbin, /lib...), so that an installed program run by root does
// not drop its settings among system files. Otherwise the file lives in
// $XDG_CONFIG_HOME (an absolute path; default home/.config) in a folder named
// for the program, which is created when missing.
QString SettingsFileLocation(const SettingsLocationInputs& inputs);

// The same for the running process (QCoreApplication's executable directory,
// the environment and the home directory).
QString SettingsFileLocationForThisProcess();

}  // namespace vantor::platform
