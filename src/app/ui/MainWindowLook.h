#pragma once

// What the main window's construction and its running state share: the
// captions and pictures of the start and stop commands.

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QStyle>

#include "app/ui/GlyphIcon.h"

namespace vantor::app {

inline const QString kStartCaption = QStringLiteral("Begin Scan");
inline const QString kStopCaption = QStringLiteral("Stop Scanning");

inline QIcon StandardIcon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}
// The desktop theme's picture, drawn for its own light or dark tool bars; the
// style's picture where the theme has none, its single-colour glyphs drawn in
// the palette's text colour so that they show on a dark tool bar too.
inline QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), GlyphIcon(StandardIcon(fallback)));
}
inline QIcon StartIcon() {
    return ThemeIcon("media-playback-start", QStyle::SP_MediaPlay);
}
inline QIcon StopIcon() {
    return ThemeIcon("media-playback-stop", QStyle::SP_MediaStop);
}

}  // namespace vantor::app
