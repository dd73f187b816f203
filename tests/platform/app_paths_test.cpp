#include "platform/AppPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vantor::platform {
namespace {

TEST(SettingsLocation, BesideAWritableExecutable) {
    QTemporaryDir exeDir;
    QTemporaryDir config;
    const QString path = SettingsFileLocation({exeDir.path(), config.path(), config.path()});
    EXPECT_EQ(path, exeDir.filePath("options.ini"));
    EXPECT_TRUE(QDir(config.path()).isEmpty());
}

TEST(SettingsLocation, ConfigDirectoryOtherwise) {
    QTemporaryDir home;
    const QString xdg = home.filePath("xdg");
    struct Case {
        const char* what;
        SettingsLocationInputs inputs;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"system install directory",
         {"/usr/bin", xdg, home.path()},
         xdg + "/vantor-ipscan/options.ini"},
        {"missing executable directory",
         {home.filePath("gone"), xdg, home.path()},
         xdg + "/vantor-ipscan/options.ini"},
        {"no XDG_CONFIG_HOME",
         {"/usr/local/bin", "", home.path()},
         home.path() + "/.config/vantor-ipscan/options.ini"},
        {"relative XDG_CONFIG_HOME is ignored",
         {"/usr/lib/vantor", "rel", home.path()},
         home.path() + "/.config/vantor-ipscan/options.ini"},
    };
    for (const Case& c : cases) {
        const QString path = SettingsFileLocation(c.inputs);
        EXPECT_EQ(path, c.expected) << c.what;
        EXPECT_TRUE(QFileInfo(path).dir().exists()) << c.what;
    }
}

}  // namespace
}  // namespace vantor::platform
