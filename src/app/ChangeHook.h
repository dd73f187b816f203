#pragma once

// The user's command for changes: run directly (no shell; "sh -c '...'" is
// theirs to write), the changes JSON on its standard input and the counts in
// VANTOR_NEW, VANTOR_GONE, VANTOR_CHANGED, VANTOR_MOVED (and VANTOR_BACK).
// A command that outlives its time is killed; every failure is told and
// nothing else follows from it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/ChangeAlerts.h"

namespace vantor::app {

using TellFailure = std::function<void(const QString& message)>;

// The words of a command as a POSIX shell reads its quoting (blanks between
// words, '...', "..." and backslashes), without any expansion; nothing for
// an unterminated quote or an empty command.
std::optional<QStringList> CommandWords(const QString& command);

class ChangeHook : public QObject {
public:
    // words: as CommandWords gives them, not empty.
    ChangeHook(QStringList words, int timeLimitMs, TellFailure tell);

    // Starts the command; returns at once.
    void Run(const ChangeReport& report);
    // No command of this hook is running.
    [[nodiscard]] bool Idle() const { return running_ == 0; }

private:
    const QStringList words_;
    const int timeLimitMs_;
    const TellFailure tell_;
    int running_ = 0;
};

}  // namespace vantor::app
