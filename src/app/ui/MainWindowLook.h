#pragma once

// What the main window's construction and its running state share: the
// captions and pictures of the start and stop commands.

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStyle>

namespace vantor::app {

inline const QString kStartCaption = QStringLiteral("Begin Scan");
inline const QString kStopCaption = QStringLiteral("Stop Scanning");

inline QIcon StandardIcon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}
inline QIcon StartIcon() {
    return StandardIcon(QStyle::SP_MediaPlay);
}
inline QIcon StopIcon() {
    return StandardIcon(QStyle::SP_MediaStop);
}

}  // namespace vantor::app
