// Installation as a desktop program: `cmake --install` into a staging folder
// puts the program, its desktop entry, icon and metainfo where desktops look,
// and the desktop's own validators accept them.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "Version.h"

namespace {

const QString kAppId = "io.github.vantor.IpScanner";

struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome Execute(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Outcome run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        run.output = program + " did not run: " + process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

TEST(InstallTest, DesktopFilesAreInstalledWhereDesktopsLookAndValidate) {
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", stage.path());
    const Outcome install = Execute(
        "cmake", {"--install", qEnvironmentVariable("VANTOR_BINARY_DIR"), "--prefix", "/usr"},
        environment);
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString root = stage.path() + "/usr";
    const QString binary = root + "/bin/vantor-ipscan";
    const QString desktop = root + "/share/applications/" + kAppId + ".desktop";
    const QString icon = root + "/share/icons/hicolor/scalable/apps/" + kAppId + ".svg";
    const QString metainfo = root + "/share/metainfo/" + kAppId + ".metainfo.xml";
    for (const QString& path : {binary, desktop, icon, metainfo}) {
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(binary).isExecutable());

    const Outcome desktopCheck = Execute("desktop-file-validate", {desktop});
    EXPECT_EQ(desktopCheck.exitCode, 0) << desktopCheck.output.toStdString();
    EXPECT_TRUE(desktopCheck.output.trimmed().isEmpty()) << desktopCheck.output.toStdString();
    const Outcome metainfoCheck = Execute("appstreamcli", {"validate", "--no-net", metainfo});
    EXPECT_EQ(metainfoCheck.exitCode, 0) << metainfoCheck.output.toStdString();

    // The entry starts the installed program by name and shows the installed icon.
    QSettings entry(desktop, QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    EXPECT_EQ(entry.value("Exec").toString().toStdString(), "vantor-ipscan");
    EXPECT_EQ(entry.value("Icon").toString(), QFileInfo(icon).completeBaseName());
    const Outcome version = Execute(binary, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output,
              QStringLiteral("vantor-ipscan (Vantor IP Scanner) %1\n").arg(vantor::kVersion));

    // The icon is a well-formed SVG document; the metainfo launches this entry.
    QFile iconFile(icon);
    ASSERT_TRUE(iconFile.open(QIODevice::ReadOnly));
    QXmlStreamReader svg(&iconFile);
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name(), QLatin1String("svg"));
    while (!svg.atEnd()) {
        svg.readNext();
    }
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    EXPECT_TRUE(
        Execute("grep", {"-q", "<launchable type=\"desktop-id\">" + kAppId + ".desktop<", metainfo})
            .exitCode == 0);
}

// Every file lands below the prefix asked for, the shell completion too:
// nothing is written to a path taken from the build machine.
TEST(InstallTest, EveryFileLandsBelowThePrefix) {
    QTemporaryDir stage;
    ASSERT_TRUE(stage.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", stage.path());
    const QString prefix = "/opt/vantor-test";
    const Outcome install = Execute(
        "cmake", {"--install", qEnvironmentVariable("VANTOR_BINARY_DIR"), "--prefix", prefix},
        environment);
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QString root = stage.path() + prefix;
    QStringList installed;
    QDirIterator files(stage.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_TRUE(path.startsWith(root + "/")) << path.toStdString();
        installed << path.mid(root.size() + 1);
    }
    for (const char* path :
         {"bin/vantor-ipscan", "share/man/man1/vantor-ipscan.1.gz",
          "share/bash-completion/completions/vantor-ipscan",
          "share/zsh/vendor-completions/_vantor-ipscan", "share/doc/vantor-ipscan/copyright",
          "share/doc/vantor-ipscan/changelog.gz"}) {
        EXPECT_TRUE(installed.contains(QLatin1String(path))) << path;
    }
}

}  // namespace
