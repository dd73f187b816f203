#pragma once

// A picture of a single colour, such as the style's black arrows and
// crosses, drawn in the palette's button text colour, as desktops draw their
// symbolic icons: it shows on light and dark tool bars alike. A picture of
// several colours keeps them; it carries its own contrast.

#include <QIcon>
#include <QIconEngine>

namespace vantor::app {

class GlyphIconEngine : public QIconEngine {
public:
    explicit GlyphIconEngine(QIcon picture);

    QIconEngine* clone() const override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;

private:
    QIcon picture_;
};

// The picture as a glyph icon where it is of a single colour.
QIcon GlyphIcon(const QIcon& picture);

}  // namespace vantor::app
