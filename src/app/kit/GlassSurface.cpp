/*
 * Paints a rounded card as shadow, fill and outline, either as a widget's own background or on a
 * given painter through the static paint(). The widget uses shadowMargins() both as its contents
 * margins and to find surfaceRect(), so its content and the painted card line up. lookFor()
 * chooses the fill and the shadow's strength, and a change of Appearance repaints the widget;
 * callers of paint() pass in the scheme themselves.
 */
#include "app/kit/GlassSurface.h"

#include "app/kit/Palette.h"
#include "app/kit/ShadowPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

GlassSurface::GlassSurface(qreal cornerRadius, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
{
    setContentsMargins(shadowMargins());
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

GlassSurface::Look GlassSurface::lookFor(ColorScheme scheme, bool reduceTransparency)
{
    const bool dark = scheme == ColorScheme::dark;
    // In the light scheme the setting makes no difference: the fill is solid and the shadow 0.035
    // either way.
    return { dark && !reduceTransparency, dark ? 0.18 : 0.035 };
}

QMargins GlassSurface::shadowMargins()
{
    // Where the blur has faded to nothing: its reach around the card, shifted down by the offset.
    const int reach = ShadowPainter::reach(shadowRadius);
    const int offset = static_cast<int>(shadowOffsetY);
    // A reach of 30 would give 30 at the sides, 22 above and 38 below. The reach must not be less
    // than the offset, or the top margin turns negative.
    return { reach, reach - offset, reach, reach + offset };
}

GlassSurface* GlassSurface::wrap(QWidget* content, qreal cornerRadius, QWidget* parent)
{
    auto* surface = new GlassSurface(cornerRadius, parent);
    auto* layout = new QVBoxLayout(surface);
    // The surface's contents margins already clear the shadow; a layout's default margins would
    // add to them.
    layout->setContentsMargins(0, 0, 0, 0);
    // This makes the surface the parent of the content, which is then deleted with it.
    layout->addWidget(content);
    return surface;
}

void GlassSurface::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

QRectF GlassSurface::surfaceRect() const
{
    return QRectF(rect()).marginsRemoved(shadowMargins());
}

void GlassSurface::paint(QPainter& painter, const QRectF& surface, qreal cornerRadius, ColorScheme scheme,
                         bool reduceTransparency)
{
    const Look look = lookFor(scheme, reduceTransparency);
    // The painter may be the caller's, so its pen, brush and hints are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor shadow(Qt::black);
    shadow.setAlphaF(static_cast<float>(look.shadowOpacity));
    ShadowPainter::drawRoundedRectShadow(painter, surface, cornerRadius, shadow, shadowRadius,
                                         QPointF(0, shadowOffsetY));
    QPainterPath path;
    path.addRoundedRect(surface, cornerRadius, cornerRadius);
    painter.fillPath(path,
                     look.usesMaterial ? Palette::material(Palette::Material::ultraThin, scheme)
                                       : Palette::cardSurface(scheme));
    // Centred on the outline.
    painter.setPen(QPen(Palette::cardBorder(scheme), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void GlassSurface::paintEvent(QPaintEvent*)
{
    const Appearance& appearance = Appearance::shared();
    QPainter painter(this);
    paint(painter, surfaceRect(), m_cornerRadius, appearance.colorScheme(), appearance.reduceTransparency());
}
