#pragma once

#include <QPointF>

class QPainter;

// The ring that pulses where a dropped card has landed: it grows from 0.6 to 3 times its 30 points
// and fades out as it does.
class LandingRing
{
public:
    static constexpr qreal side = 30;
    static constexpr qreal lineWidth = 3;
    static constexpr qreal collapsedScale = 0.6;
    static constexpr qreal collapsedOpacity = 0.9;
    static constexpr qreal expandedScale = 3;
    static constexpr double expandSeconds = 0.7;

    // `expansion` runs from 0 (just shown) to 1 (expanded).
    static qreal scaleAt(qreal expansion);
    static qreal opacityAt(qreal expansion);
    static void paint(QPainter& painter, const QPointF& centre, qreal expansion);
};
