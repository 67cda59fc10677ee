#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

// Soft shadows under rounded shapes, blurred once per shape size and kept in the pixmap cache, so
// that cards and list rows can draw them on every paint without a graphics effect.
class ShadowPainter
{
public:
    // Draws the shadow of the rounded rectangle `shape` (radius `cornerRadius`), blurred with
    // `blurRadius`, moved by `offset`. The shadow reaches about `blurRadius` past the shape.
    static void drawRoundedRectShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const QColor& colour,
                                      qreal blurRadius, const QPointF& offset);

    // The blurred coverage of a rounded rectangle, with `margin` device pixels around the shape.
    static QImage blurredMask(const QSize& shapeSize, qreal cornerRadius, qreal blurRadius, int margin);

    // How far the blur reaches past the shape, in logical pixels.
    static int reach(qreal blurRadius);
};
