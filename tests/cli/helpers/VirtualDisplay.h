#pragma once

// Xvfb for end-to-end tests of the window, on a display number of its own
// choosing, ended with the object; X clients (xdotool, xprop, ...) run on it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantor::test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(const QString& workDir, const QString& tag = QStringLiteral("display"));
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    [[nodiscard]] bool IsRunning() const { return started_; }
    [[nodiscard]] const QString& Name() const { return display_; }

    // Runs an X client on this display to its end; its standard output.
    QByteArray Client(const QString& program, const QStringList& arguments,
                      int* exitCode = nullptr) const;

private:
    QString ReadNumber() const;

    QString numberFile_;
    QProcess server_;
    bool started_ = false;
    QString display_;
};

}  // namespace vantor::test
