/*
 * Draws a shadow as a tinted pixmap: the shape is rasterised into an alpha mask, blurred, coloured
 * and cached. Sizes are scaled to device pixels first, so mask, margin and cache key agree, and
 * only the final placement converts back to logical units. Position and offset stay out of the
 * key, so a shape that merely moves reuses its pixmap.
 */
#include "app/kit/ShadowPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <cmath>
#include <vector>

namespace {

// One pass of a running-sum box blur along rows (or columns) of an 8-bit mask.
void boxBlur(QImage& mask, int halfWidth, bool horizontal)
{
    // A blur radius below 1 rounds to a half width of 0 and leaves the mask sharp.
    if (halfWidth < 1)
        return;
    const int width = mask.width();
    const int height = mask.height();
    const int lines = horizontal ? height : width;
    const int length = horizontal ? width : height;
    const int window = 2 * halfWidth + 1;
    // Addressed through one pointer: scanLine() on a non-const image checks for sharing on every call.
    uchar* const bits = mask.bits();
    // QImage pads its lines to four bytes, so a mask 10 pixels wide has a stride of 12.
    const qsizetype rowStride = mask.bytesPerLine();
    const qsizetype lineStride = horizontal ? rowStride : 1;
    const qsizetype step = horizontal ? 1 : rowStride;
    // The line is copied because the running sum still needs original values at positions already
    // overwritten.
    std::vector<uchar> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        uchar* const first = bits + line * lineStride;
        for (int i = 0; i < length; ++i)
            source[static_cast<size_t>(i)] = first[i * step];
        // The window around position 0; pixels beyond the ends count as 0.
        int sum = 0;
        for (int i = -halfWidth; i <= halfWidth; ++i)
            sum += (i >= 0 && i < length) ? source[static_cast<size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            first[i * step] = static_cast<uchar>(sum / window);
            const int leaving = i - halfWidth;
            const int entering = i + halfWidth + 1;
            if (leaving >= 0)
                sum -= source[static_cast<size_t>(leaving)];
            if (entering < length)
                sum += source[static_cast<size_t>(entering)];
        }
    }
}

} // namespace

// The result is in the unit of the argument; `drawRoundedRectShadow` passes device pixels.
int ShadowPainter::reach(qreal blurRadius)
{
    return static_cast<int>(std::ceil(blurRadius)) + 1;
}

QImage ShadowPainter::blurredMask(const QSize& shapeSize, qreal cornerRadius, qreal blurRadius, int margin)
{
    QImage mask(shapeSize + QSize(2 * margin, 2 * margin), QImage::Format_Alpha8);
    // A new QImage is uninitialised, and the blur reads the margin too.
    mask.fill(0);
    {
        // The scope ends the painter before the blur writes to the pixels directly.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), QSizeF(shapeSize)), cornerRadius, cornerRadius);
        painter.fillPath(path, Qt::black);
    }
    // Three box passes approach a Gaussian; a shadow radius r reads like a Gaussian of r / 2.
    const int halfWidth = static_cast<int>(std::lround(blurRadius / 2.0));
    for (int pass = 0; pass < 3; ++pass) {
        // A box blur is separable, so a row pass and a column pass equal one square window at far
        // less cost.
        boxBlur(mask, halfWidth, true);
        boxBlur(mask, halfWidth, false);
    }
    return mask;
}

void ShadowPainter::drawRoundedRectShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius,
                                          const QColor& colour, qreal blurRadius, const QPointF& offset)
{
    if (colour.alpha() == 0 || shape.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize deviceSize = (shape.size() * ratio).toSize();
    // A blur radius of 8 at ratio 2 gives a margin of 17 device pixels, which the placement below
    // turns back into 8.5 logical ones.
    const int margin = reach(blurRadius * ratio);
    const QString key = QStringLiteral("moravelle-shadow:%1x%2:%3:%4:%5:%6")
                            .arg(deviceSize.width())
                            .arg(deviceSize.height())
                            .arg(cornerRadius * ratio)
                            .arg(blurRadius * ratio)
                            .arg(colour.rgba(), 0, 16)
                            .arg(ratio);
    QPixmap shadow;
    if (!QPixmapCache::find(key, &shadow)) {
        const QImage mask = blurredMask(deviceSize, cornerRadius * ratio, blurRadius * ratio, margin);
        QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(colour);
        {
            QPainter tint(&tinted);
            // DestinationIn keeps the fill colour but multiplies its alpha by the mask's: a colour
            // at 0.5 under half coverage ends at 0.25.
            tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            tint.drawImage(0, 0, mask);
        }
        shadow = QPixmap::fromImage(std::move(tinted));
        QPixmapCache::insert(key, shadow);
    }
    // Set after the lookup, so a cached and a newly made pixmap are treated alike.
    shadow.setDevicePixelRatio(ratio);
    const QPointF topLeft = shape.topLeft() + offset - QPointF(margin / ratio, margin / ratio);
    painter.drawPixmap(topLeft, shadow);
}
