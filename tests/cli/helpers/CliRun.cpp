#include "CliRun.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include "cli/CommandLine.h"
#include "cli/Request.h"

namespace vantor::test {

CliResult RunInProcess(const QStringList& arguments, const InProcessStreams& streams) {
    QBuffer out;
    QBuffer err;
    QBuffer in;
    in.setData(streams.input);
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    in.open(QIODevice::ReadOnly);
    cli::CommandLineIo io{&out, &err, &in, streams.outIsTerminal, streams.errIsTerminal, true, 80};
    CliResult result;
    result.exitCode = cli::RunCommandLineArguments(QStringList{cli::kCommandName} + arguments, io);
    result.out = out.data();
    result.err = err.data();
    return result;
}

QString ProgramPath() {
    const QString path = qEnvironmentVariable("VANTOR_BINARY_DIR") + "/src/vantor-ipscan";
    EXPECT_TRUE(QFileInfo(path).isExecutable())
        << "the program is not built at " << path.toStdString()
        << " (VANTOR_BINARY_DIR must name the build folder)";
    return path;
}

namespace {

bool Start(QProcess& process, const QString& program, const QStringList& arguments) {
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << program.toStdString() << ": "
                      << process.errorString().toStdString();
        return false;
    }
    return true;
}

// What the program wrote and how it ended; killed when it has not ended.
CliResult Ended(QProcess& process, bool ended, int timeoutMs) {
    if (!ended) {
        ADD_FAILURE() << process.program().toStdString() << " did not end within " << timeoutMs
                      << " ms";
        process.kill();
        process.waitForFinished(5000);
    }
    CliResult result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

}  // namespace

CliResult RunProgram(const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment, const std::function<void()>& modifier,
                     int timeoutMs, const QByteArray& input) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (modifier) {
        process.setChildProcessModifier(modifier);
    }
    if (!Start(process, program, arguments)) {
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    return Ended(process, process.waitForFinished(timeoutMs), timeoutMs);
}

CliResult RunProgramServing(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    if (!Start(process, program, arguments)) {
        return {};
    }
    process.closeWriteChannel();
    const bool ended =
        QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    return Ended(process, ended, timeoutMs);
}

QString WriteOptionsFile(const QString& path, const QMap<QString, QString>& options) {
    QByteArray text = "[Options]\r\n";
    for (auto it = options.begin(); it != options.end(); ++it) {
        text += (it.key() + "=" + it.value()).toUtf8() + "\r\n";
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(text);
    return path;
}

QByteArray ReadWholeFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QStringList CrLfLines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
}

QStringList Addresses(const QJsonValue& hosts) {
    QStringList addresses;
    for (const QJsonValue& host : hosts.toArray()) {
        addresses << host.toObject().value(QStringLiteral("address")).toString();
    }
    return addresses;
}

QList<QStringList> CsvRecords(const QByteArray& csv) {
    QProcess reader;
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, io, json, sys\n"
                                 "text = io.TextIOWrapper(sys.stdin.buffer, newline='')\n"
                                 "print(json.dumps(list(csv.reader(text, strict=True))))")});
    reader.write(csv);
    reader.closeWriteChannel();
    EXPECT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
    QList<QStringList> records;
    for (const QJsonValue& record :
         QJsonDocument::fromJson(reader.readAllStandardOutput()).array()) {
        records << record.toVariant().toStringList();
    }
    return records;
}

QString Dotted(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

}  // namespace vantor::test
