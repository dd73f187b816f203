// The Debian package that `cpack -G DEB` makes in the build folder: what it
// holds, what it depends on, lintian's verdict, and the one version number
// every file that names one agrees on.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <memory>

#include "Version.h"

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome Execute(const QString& program, const QStringList& arguments,
                const QString& workingDirectory = {}) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Outcome run;
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit) {
        run.err = program + " did not run: " + process.errorString();
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString Version() {
    return QString::fromLatin1(vantor::kVersion);
}

QString SourcePath(const QString& relative) {
    return qEnvironmentVariable("VANTOR_SOURCE_DIR") + "/" + relative;
}

// The package is built and unpacked once for every test here.
class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(work_->isValid());
        const Outcome cpack =
            Execute("cpack", {"-G", "DEB", "--config",
                              qEnvironmentVariable("VANTOR_BINARY_DIR") + "/CPackConfig.cmake",
                              "-B", work_->path()});
        ASSERT_EQ(cpack.exitCode, 0) << (cpack.out + cpack.err).toStdString();
        const QStringList debs = QDir(work_->path()).entryList({"*.deb"}, QDir::Files);
        ASSERT_EQ(debs.size(), 1) << debs.join(' ').toStdString();
        deb_ = work_->path() + "/" + debs.first();
        root_ = work_->path() + "/root";
        const Outcome unpack = Execute("dpkg-deb", {"-x", deb_, root_});
        ASSERT_EQ(unpack.exitCode, 0) << unpack.err.toStdString();
    }
    static void TearDownTestSuite() { work_.reset(); }

    void SetUp() override { ASSERT_FALSE(deb_.isEmpty()) << "the package was not built"; }

    static QString Field(const QString& name) {
        return Execute("dpkg-deb", {"-f", deb_, name}).out.trimmed();
    }

    // The long options the unpacked program's --help lists.
    static QSet<QString> HelpOptions() {
        const Outcome help = Execute(root_ + "/usr/bin/vantor-ipscan", {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        QSet<QString> options;
        static const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?(--[a-z-]+)"),
                                               QRegularExpression::MultilineOption);
        for (auto it = option.globalMatch(help.out); it.hasNext();) {
            options.insert(it.next().captured(1));
        }
        return options;
    }

    static inline std::unique_ptr<QTemporaryDir> work_;
    static inline QString deb_;
    static inline QString root_;
};

TEST_F(PackageTest, HoldsTheProgramAndWhatDesktopsAndDistributionsLookFor) {
    EXPECT_EQ(Field("Package"), "vantor-ipscan");
    EXPECT_EQ(Field("Version"), Version());
    for (const char* path : {
             "usr/bin/vantor-ipscan",
             "usr/share/applications/io.github.vantor.IpScanner.desktop",
             "usr/share/icons/hicolor/scalable/apps/io.github.vantor.IpScanner.svg",
             "usr/share/metainfo/io.github.vantor.IpScanner.metainfo.xml",
             "usr/share/man/man1/vantor-ipscan.1.gz",
             "usr/share/bash-completion/completions/vantor-ipscan",
             "usr/share/zsh/vendor-completions/_vantor-ipscan",
             "usr/share/doc/vantor-ipscan/copyright",
             "usr/share/doc/vantor-ipscan/changelog.gz",
             "usr/lib/systemd/user/vantor-ipscan-watch@.service",
         }) {
        EXPECT_TRUE(QFileInfo(root_ + "/" + path).isFile()) << path;
    }
    const QString binary = root_ + "/usr/bin/vantor-ipscan";
    const Outcome file = Execute("file", {"-b", binary});
    EXPECT_TRUE(file.out.contains("ELF")) << file.out.toStdString();
    EXPECT_TRUE(file.out.contains(", stripped")) << file.out.toStdString();

    const Outcome version = Execute(binary, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("vantor-ipscan (Vantor IP Scanner) %1\n").arg(Version()));
}

TEST_F(PackageTest, DependsOnItsLibrariesAndOnThePluginsQtLoadsAtRunTime) {
    const QStringList depends = Field("Depends").split(", ");
    // From dpkg-shlibdeps: the libraries the binary links.
    for (const char* library : {"libc6", "libstdc++6", "libqt6core6", "libqt6widgets6",
                                "libqt6network6", "libjpeg62-turbo"}) {
        EXPECT_TRUE(depends
                        .filter(QRegularExpression(
                            QStringLiteral("^%1( |$)").arg(QRegularExpression::escape(library))))
                        .size() == 1)
            << library << " in " << depends.join(", ").toStdString();
    }
    // Plugins it cannot see: a platform for the window, SVG for the icon.
    EXPECT_TRUE(depends.contains("qt6-qpa-plugins")) << depends.join(", ").toStdString();
    EXPECT_TRUE(depends.contains("qt6-svg-plugins | libqt6svg6"))
        << depends.join(", ").toStdString();
    // Qt SQL's SQLite driver, for the scan history.
    EXPECT_TRUE(depends.contains("libqt6sql6-sqlite")) << depends.join(", ").toStdString();

    const QStringList recommends = Field("Recommends").split(", ");
    EXPECT_TRUE(recommends.contains("ieee-data"));
    EXPECT_TRUE(recommends.filter(QRegularExpression("^fonts-noto-cjk")).size() == 1);

    // A synopsis and an extended description below it.
    const QStringList description = Field("Description").split('\n');
    ASSERT_GE(description.size(), 3);
    EXPECT_FALSE(description.first().startsWith("vantor-ipscan"));
    EXPECT_TRUE(description.contains(" .")) << "no paragraph break";
}

TEST_F(PackageTest, LintianFindsNoErrors) {
    const Outcome lintian =
        Execute("lintian", {"--fail-on", "error", "--tag-display-limit", "0", deb_});
    EXPECT_EQ(lintian.exitCode, 0) << (lintian.out + lintian.err).toStdString();
    EXPECT_FALSE(
        lintian.out.contains(QRegularExpression("^E: ", QRegularExpression::MultilineOption)))
        << lintian.out.toStdString();
}

TEST_F(PackageTest, ManualPageAndCompletionsNameEveryOptionOfTheHelp) {
    const QSet<QString> options = HelpOptions();
    ASSERT_GE(options.size(), 18) << QStringList(options.values()).join(' ').toStdString();

    const QString page = root_ + "/usr/share/man/man1/vantor-ipscan.1.gz";
    QProcess man;
    man.setProcessEnvironment([] {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("MANWIDTH", "200");
        environment.insert("LC_ALL", "C.UTF-8");
        return environment;
    }());
    man.start("man", {"--warnings", "-l", page});
    ASSERT_TRUE(man.waitForFinished(60000));
    const QString manual = QString::fromUtf8(man.readAllStandardOutput());
    // groff's complaints about the page itself.
    EXPECT_TRUE(man.readAllStandardError().isEmpty());
    EXPECT_TRUE(manual.contains(QStringLiteral("Vantor IP Scanner %1").arg(Version())));
    for (const char* section : {"SYNOPSIS", "OPTIONS", "SETTINGS", "FILES", "EXIT STATUS"}) {
        EXPECT_TRUE(manual.contains(QStringLiteral("\n%1\n").arg(QLatin1String(section))))
            << section;
    }

    QFile bash(root_ + "/usr/share/bash-completion/completions/vantor-ipscan");
    QFile zsh(root_ + "/usr/share/zsh/vendor-completions/_vantor-ipscan");
    ASSERT_TRUE(bash.open(QIODevice::ReadOnly) && zsh.open(QIODevice::ReadOnly));
    const QString bashText = QString::fromUtf8(bash.readAll());
    const QString zshText = QString::fromUtf8(zsh.readAll());
    for (const QString& option : options) {
        const QRegularExpression word(
            QStringLiteral("(^|[^-\\w])%1([^-\\w]|$)").arg(QRegularExpression::escape(option)));
        EXPECT_TRUE(manual.contains(word)) << "manual page: " << option.toStdString();
        EXPECT_TRUE(bashText.contains(word)) << "bash: " << option.toStdString();
        EXPECT_TRUE(zshText.contains(word)) << "zsh: " << option.toStdString();
    }
}

// What bash offers after `vantor-ipscan <words>` and a Tab.
QStringList BashCompletes(const QString& completionFile, const QStringList& words) {
    const QString script = QStringLiteral(
        "source /usr/share/bash-completion/bash_completion\n"
        "source \"$1\"\n"
        "shift\n"
        "COMP_WORDS=(vantor-ipscan \"$@\")\n"
        "COMP_CWORD=$#\n"
        "COMP_LINE=\"${COMP_WORDS[*]}\"\n"
        "COMP_POINT=${#COMP_LINE}\n"
        "_vantor_ipscan vantor-ipscan \"${COMP_WORDS[COMP_CWORD]}\" "
        "\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const Outcome run = Execute("bash", QStringList{"-c", script, "bash", completionFile} + words);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList offered = run.out.split('\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

TEST_F(PackageTest, BashCompletesOptionsAndTheirValues) {
    const QString file = root_ + "/usr/share/bash-completion/completions/vantor-ipscan";
    struct Case {
        QStringList words;
        QStringList offered;
    };
    const Case cases[] = {
        {{"--fo"}, {"--format"}},
        {{"--port"}, {"--port-timeout", "--ports"}},
        {{"--format", ""}, {"csv", "json", "list", "prometheus", "text"}},
        {{"--alert-on", "new,g"}, {"new,gone"}},
        {{"10.0.0.0/24", "--format", "j"}, {"json"}},
        {{"--threads", ""}, {}},
        // Only loopback exists in the test's network namespace.
        {{"--interface", ""}, {"lo"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BashCompletes(file, c.words), c.offered) << c.words.join(' ').toStdString();
    }
}

// The version set once in the build is the newest release of the metainfo
// and of the change log: a new version cannot ship without notes for it.
TEST(VersionTest, MetainfoAndChangelogNameTheBuiltVersionAsTheNewestRelease) {
    QFile metainfo(SourcePath("data/io.github.vantor.IpScanner.metainfo.xml"));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&metainfo);
    QString newest;
    while (newest.isEmpty() && !xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("release")) {
            newest = xml.attributes().value("version").toString();
        }
    }
    EXPECT_EQ(newest, Version());

    QFile changelog(SourcePath("data/changelog"));
    ASSERT_TRUE(changelog.open(QIODevice::ReadOnly));
    const QString first = QString::fromUtf8(changelog.readLine());
    EXPECT_EQ(first,
              QStringLiteral("vantor-ipscan (%1) unstable; urgency=medium\n").arg(Version()));
}

}  // namespace
