#pragma once

// Takes the addresses the program asks the desktop to open, so that tests
// never start a browser or a file manager. Install it with
// QDesktopServices::setUrlHandler(scheme, &catcher, "Open").

#include <QList>
#include <QObject>
#include <QUrl>

namespace vantor::test {

class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened.append(url); }
};

}  // namespace vantor::test
