// The systemd user unit template of a watch, as installed: systemd's own
// checker accepts an instance of it, with its program installed in a
// temporary tree in place of the configured path.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray output;
};

Outcome Execute(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll()};
}

TEST(WatchUnitTest, InstalledInstanceVerifies) {
    QTemporaryDir stage;
    const QString prefix = "/opt/vantor-unit-test";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", stage.path());
    const Outcome install = Execute(
        "cmake", {"--install", qEnvironmentVariable("VANTOR_BINARY_DIR"), "--prefix", prefix},
        environment);
    ASSERT_EQ(install.exitCode, 0) << install.output.constData();
    const QString root = stage.path() + prefix;

    QFile unit(root + "/lib/systemd/user/vantor-ipscan-watch@.service");
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly)) << unit.fileName().toStdString();
    QString text = QString::fromUtf8(unit.readAll());
    // The program as installed, moved into the temporary tree.
    const QString program = "\nExecStart=" + prefix + "/bin/vantor-ipscan ";
    ASSERT_TRUE(text.contains(program)) << text.toStdString();
    text.replace(program, "\nExecStart=" + root + "/bin/vantor-ipscan ");
    QTemporaryDir units;
    QFile instance(units.filePath("vantor-ipscan-watch@i.service"));
    ASSERT_TRUE(instance.open(QIODevice::WriteOnly));
    instance.write(text.toUtf8());
    instance.close();

    // The checker looks up the documentation's manual page and needs a
    // runtime folder for a user manager.
    QDir(units.path()).mkdir("runtime");
    QProcessEnvironment verify = QProcessEnvironment::systemEnvironment();
    verify.insert("MANPATH", root + "/share/man");
    verify.insert("XDG_RUNTIME_DIR", units.filePath("runtime"));
    const Outcome checked =
        Execute("systemd-analyze", {"--user", "verify", instance.fileName()}, verify);
    EXPECT_EQ(checked.exitCode, 0) << checked.output.constData();
    // Warnings (an unknown setting, a bad value) leave the status at 0.
    EXPECT_EQ(checked.output, "");
}

}  // namespace
