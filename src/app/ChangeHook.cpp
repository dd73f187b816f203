#include "app/ChangeHook.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace vantor::app {

std::optional<QStringList> CommandWords(const QString& command) {
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;  // '\'' or '"' while inside quotes
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        if (quote == QLatin1Char('\'')) {
            if (c == quote) {
                quote = QChar();
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('\\') && i + 1 < command.size() &&
                   (quote.isNull() || QStringLiteral("$`\"\\").contains(command[i + 1]))) {
            word += command[++i];
            inWord = true;
        } else if (quote == QLatin1Char('"')) {
            if (c == quote) {
                quote = QChar();
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord) {
                words << word;
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (!quote.isNull()) {
        return std::nullopt;
    }
    if (inWord) {
        words << word;
    }
    return words.isEmpty() ? std::nullopt : std::optional<QStringList>(words);
}

ChangeHook::ChangeHook(QStringList words, int timeLimitMs, TellFailure tell)
    : words_(std::move(words)), timeLimitMs_(timeLimitMs), tell_(std::move(tell)) {}

void ChangeHook::Run(const ChangeReport& report) {
    auto* process = new QProcess(this);  // owned by the hook until it ends
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTOR_NEW"), QString::number(report.counts.added));
    environment.insert(QStringLiteral("VANTOR_GONE"), QString::number(report.counts.gone));
    environment.insert(QStringLiteral("VANTOR_CHANGED"), QString::number(report.counts.changed));
    environment.insert(QStringLiteral("VANTOR_MOVED"), QString::number(report.counts.moved));
    environment.insert(QStringLiteral("VANTOR_BACK"), QString::number(report.counts.back));
    process->setProcessEnvironment(environment);
    // Its output must not mix into the results on standard output.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    const QString name = words_.first();
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    auto killed = std::make_shared<bool>(false);
    QObject::connect(limit, &QTimer::timeout, process, [process, killed] {
        *killed = true;
        process->kill();
    });
    QObject::connect(process, &QProcess::finished, this,
                     [this, process, name, killed](int code, QProcess::ExitStatus status) {
                         --running_;
                         if (*killed) {
                             tell_(QStringLiteral("The change command \"%1\" was killed after "
                                                  "%2 s.")
                                       .arg(name)
                                       .arg(timeLimitMs_ / 1000.0));
                         } else if (status != QProcess::NormalExit) {
                             tell_(QStringLiteral("The change command \"%1\" crashed.").arg(name));
                         } else if (code != 0) {
                             tell_(QStringLiteral("The change command \"%1\" failed with exit "
                                                  "status %2.")
                                       .arg(name)
                                       .arg(code));
                         }
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, this,
                     [this, process, name](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) {
                             return;  // the end is told when it finishes
                         }
                         --running_;
                         tell_(QStringLiteral("The change command \"%1\" could not start: %2")
                                   .arg(name, process->errorString()));
                         process->deleteLater();
                     });
    ++running_;
    process->start(name, words_.mid(1));
    if (process->state() == QProcess::NotRunning) {
        return;  // told by errorOccurred
    }
    limit->start(timeLimitMs_);
    process->write(report.json);
    process->closeWriteChannel();
}

}  // namespace vantor::app
