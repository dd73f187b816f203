#pragma once

// Shows the host-information pass's messages (socket set-up failures, the
// failed-send question) in message boxes over the main window while it lives.

#include <QPointer>
#include <QWidget>

namespace vantor::app {

class HostInfoMessageBoxes {
public:
    explicit HostInfoMessageBoxes(QWidget* parent);
    ~HostInfoMessageBoxes();
    HostInfoMessageBoxes(const HostInfoMessageBoxes&) = delete;
    HostInfoMessageBoxes& operator=(const HostInfoMessageBoxes&) = delete;

private:
    QPointer<QWidget> parent_;
};

}  // namespace vantor::app
