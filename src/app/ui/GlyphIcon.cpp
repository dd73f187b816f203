#include "app/ui/GlyphIcon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <cstdlib>
#include <optional>
#include <utility>

namespace vantor::app {
namespace {

// Pixels fainter than this are the picture's soft edge, not its colour.
constexpr int kOpaqueEnough = 64;
// How far a channel may stray from the first pixel's in a single colour.
constexpr int kSameColour = 64;

bool IsSingleColour(const QImage& image) {
    std::optional<QRgb> first;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) < kOpaqueEnough) {
                continue;
            }
            if (!first) {
                first = pixel;
            } else if (std::abs(qRed(pixel) - qRed(*first)) > kSameColour ||
                       std::abs(qGreen(pixel) - qGreen(*first)) > kSameColour ||
                       std::abs(qBlue(pixel) - qBlue(*first)) > kSameColour) {
                return false;
            }
        }
    }
    return first.has_value();
}

QImage Recoloured(QImage image, const QColor& ink) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y)) * ink.alpha() / 255;
            image.setPixel(x, y, qRgba(ink.red(), ink.green(), ink.blue(), alpha));
        }
    }
    return image;
}

}  // namespace

GlyphIconEngine::GlyphIconEngine(QIcon picture) : picture_(std::move(picture)) {}

QIconEngine* GlyphIconEngine::clone() const {
    return new GlyphIconEngine(picture_);
}

QSize GlyphIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return picture_.actualSize(size, mode, state);
}

QList<QSize> GlyphIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) {
    return picture_.availableSizes(mode, state);
}

QPixmap GlyphIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    const QImage image = picture_.pixmap(size, QIcon::Normal, state)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    if (!IsSingleColour(image)) {
        return picture_.pixmap(size, mode, state);
    }
    // The palette of the moment: a desktop that turns dark repaints the
    // tool bar, and the glyphs follow.
    const QPalette::ColorGroup group =
        mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
    return QPixmap::fromImage(
        Recoloured(image, QGuiApplication::palette().color(group, QPalette::ButtonText)));
}

void GlyphIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                            QIcon::State state) {
    painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
}

QIcon GlyphIcon(const QIcon& picture) {
    return QIcon(new GlyphIconEngine(picture));
}

}  // namespace vantor::app
