#include "platform/AppPaths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <vector>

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

// The folder beside the program serves only while it is the user's own and
// its settings file is missing or the user's own regular file; otherwise the
// configuration folder is used, with one note when the file was the reason.
TEST(SettingsLocation, BesideTheProgramOnlyForTheUsersOwnFolderAndFile) {
    constexpr uid_t kOtherUser = 65534;
    struct Case {
        const char* what;
        std::function<void(const QString& exeDir)> arrange;
        bool beside;
        const char* noteReason;  // nullptr: no note
    };
    const auto setOwner = [](const QString& path, uid_t owner) {
        ASSERT_EQ(lchown(QFile::encodeName(path).constData(), owner, owner), 0);
    };
    const auto putFile = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Options]\r\n");
    };
    const std::vector<Case> cases = {
        {"own folder, no file", [](const QString&) {}, true, nullptr},
        {"own folder, own file", [&](const QString& dir) { putFile(dir + "/options.ini"); }, true,
         nullptr},
        {"folder of another user", [&](const QString& dir) { setOwner(dir, kOtherUser); }, false,
         nullptr},
        {"file of another user",
         [&](const QString& dir) {
             putFile(dir + "/options.ini");
             setOwner(dir + "/options.ini", kOtherUser);
         },
         false, "belongs to another user"},
        {"symbolic link to an own file",
         [&](const QString& dir) {
             putFile(dir + "/real.ini");
             ASSERT_TRUE(QFile::link(dir + "/real.ini", dir + "/options.ini"));
         },
         false, "is a symbolic link"},
        {"not a regular file",
         [](const QString& dir) { ASSERT_TRUE(QDir(dir).mkdir("options.ini")); }, false,
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        QTemporaryDir exeDir;
        QTemporaryDir config;
        c.arrange(exeDir.path());
        const SettingsLocation location =
            ChooseSettingsLocation({exeDir.path(), config.path(), config.path()});
        const QString besidePath = exeDir.filePath("options.ini");
        EXPECT_EQ(location.path,
                  c.beside ? besidePath : config.filePath("vantor-ipscan/options.ini"))
            << c.what;
        if (c.noteReason == nullptr) {
            EXPECT_TRUE(location.note.isEmpty()) << c.what << ": " << location.note.toStdString();
        } else {
            EXPECT_TRUE(location.note.contains(besidePath) &&
                        location.note.contains(QString::fromUtf8(c.noteReason)) &&
                        location.note.contains(location.path))
                << c.what << ": " << location.note.toStdString();
        }
    }
}

}  // namespace
}  // namespace vantor::platform
