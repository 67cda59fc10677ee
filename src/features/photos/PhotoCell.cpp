#include "features/photos/PhotoCell.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

void PhotoCell::paint(QPainter& painter, const QRectF& frame) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    rounded.addRoundedRect(frame, cornerRadius, cornerRadius);

    painter.save();
    painter.setClipPath(rounded);
    if (!image.isNull()) {
        // Filled with the aspect kept: what overflows the frame is cut away.
        const qreal scale = std::max(frame.width() / image.width(), frame.height() / image.height());
        const QSizeF drawn(image.width() * scale, image.height() * scale);
        const QRectF target(frame.center().x() - drawn.width() / 2, frame.center().y() - drawn.height() / 2,
                            drawn.width(), drawn.height());
        painter.drawImage(target, image);
    } else {
        painter.fillRect(frame, Palette::primary(Palette::current(), 0.06));
        // A still arc: the thumbnail's arrival repaints the cell, and a dozen spinning placeholders
        // would repaint the grid all the time.
        const qreal radius = 7;
        const QRectF ring(frame.center() - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
        painter.setPen(QPen(Palette::secondary(), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, 90 * 16, -270 * 16);
    }
    painter.restore();

    // Inside the frame, as the clip would leave it.
    const qreal width = isSelected ? selectedBorderWidth : borderWidth;
    const QRectF inner = frame.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(isSelected ? Palette::interfaceAccent() : Palette::primary(Palette::current(), 0.08), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, cornerRadius - width / 2, cornerRadius - width / 2);

    if (isSelected) {
        const QRectF mark(frame.right() - checkInset - checkPixelSize, frame.bottom() - checkInset - checkPixelSize,
                          checkPixelSize, checkPixelSize);
        // The font's symbol is a circle with the check cut out: the check shows what lies beneath.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::onAccent());
        painter.drawEllipse(mark.adjusted(4, 4, -4, -4));
        Symbols::draw(painter, mark, QStringLiteral("checkmark.circle.fill"), checkPixelSize,
                      Palette::interfaceAccent());
    }
}
