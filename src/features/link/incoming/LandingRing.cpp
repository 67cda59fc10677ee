/*
 * Draws a single frame of the ring from one expansion value, which sets size and opacity together.
 */
#include "features/link/incoming/LandingRing.h"

#include "app/kit/Palette.h"

#include <QPainter>

qreal LandingRing::scaleAt(qreal expansion)
{
    return collapsedScale + (expandedScale - collapsedScale) * expansion;
}

qreal LandingRing::opacityAt(qreal expansion)
{
    return collapsedOpacity * (1 - expansion);
}

void LandingRing::paint(QPainter& painter, const QPointF& centre, qreal expansion)
{
    const qreal opacity = opacityAt(expansion);
    // At expansion 1 the opacity is 0.9 × 0 = 0, so a finished ring is not drawn.
    if (opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * opacity);
    painter.translate(centre);
    // The stroke scales along with the circle, from 3 × 0.6 = 1.8 points to 3 × 3 = 9.
    painter.scale(scaleAt(expansion), scaleAt(expansion));
    painter.setPen(QPen(Palette::interfaceAccent(), lineWidth));
    painter.setBrush(Qt::NoBrush);
    // The stroke lies inside the ring's bounds.
    const qreal radius = (side - lineWidth) / 2;
    painter.drawEllipse(QPointF(), radius, radius);
    painter.restore();
}
