#include "HostInfoMessageBoxes.h"

#include <QMessageBox>

#include "hostinfo/HostInfoMessages.h"

namespace vantor::app {

HostInfoMessageBoxes::HostInfoMessageBoxes(QWidget* parent) : parent_(parent) {
    hostinfo::SetDefaultMessageSink([this](const hostinfo::MessageRequest& request) {
        if (request.buttons == hostinfo::MessageButtons::OkCancel) {
            const auto choice =
                QMessageBox::question(parent_, request.caption, request.text,
                                      QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
            return choice == QMessageBox::Ok ? hostinfo::MessageAnswer::Ok
                                             : hostinfo::MessageAnswer::Cancel;
        }
        QMessageBox::information(parent_, request.caption, request.text);
        return hostinfo::MessageAnswer::Ok;
    });
}

HostInfoMessageBoxes::~HostInfoMessageBoxes() {
    hostinfo::SetDefaultMessageSink({});
}

}  // namespace vantor::app
