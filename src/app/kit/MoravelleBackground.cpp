#include "app/kit/MoravelleBackground.h"

#include "app/kit/Palette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QRadialGradient>
#include <cmath>

namespace {

// A disc of `radius` blurred with a Gaussian of `sigma`, as a radial gradient: the coverage at a
// distance d from the centre is about erfc((d − radius) / (sigma·√2)) / 2.
QRadialGradient blurredDisc(const QPointF& centre, qreal radius, qreal sigma, QColor colour, qreal opacity)
{
    const qreal outer = radius + 3 * sigma;
    QRadialGradient gradient(centre, outer);
    constexpr int steps = 24;
    for (int step = 0; step <= steps; ++step) {
        const qreal distance = outer * step / steps;
        const qreal coverage = 0.5 * std::erfc((distance - radius) / (sigma * std::sqrt(2.0)));
        colour.setAlphaF(static_cast<float>(opacity * std::min(1.0, coverage)));
        gradient.setColorAt(static_cast<qreal>(step) / steps, colour);
    }
    return gradient;
}

} // namespace

MoravelleBackground::MoravelleBackground(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

QList<MoravelleBackground::Glow> MoravelleBackground::glows(ColorScheme scheme, bool reduceTransparency)
{
    if (reduceTransparency)
        return {};
    const bool dark = scheme == ColorScheme::dark;
    return {
        { Palette::mint(), dark ? 0.18 : 0.025, 360, 74, QPointF(-150, -280) },
        { Palette::accent(), dark ? 0.16 : 0.025, 320, 82, QPointF(170, 310) },
    };
}

void MoravelleBackground::paint(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool reduceTransparency)
{
    const std::array<QColor, 3> colours = Palette::screenGradient(scheme);
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, colours[0]);
    gradient.setColorAt(0.5, colours[1]);
    gradient.setColorAt(1.0, colours[2]);
    painter.fillRect(rect, gradient);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Glow& glow : glows(scheme, reduceTransparency)) {
        const QPointF centre = rect.center() + glow.offset;
        const QRadialGradient disc
            = blurredDisc(centre, glow.diameter / 2, glow.blurRadius / 2, glow.colour, glow.opacity);
        painter.setBrush(disc);
        painter.drawRect(rect);
    }
    painter.restore();
}

void MoravelleBackground::paintEvent(QPaintEvent* event)
{
    const Appearance& appearance = Appearance::shared();
    const ColorScheme scheme = appearance.colorScheme();
    const bool reduce = appearance.reduceTransparency();
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("moravelle-background:%1x%2:%3:%4:%5")
                            .arg(width())
                            .arg(height())
                            .arg(scheme == ColorScheme::dark ? 1 : 0)
                            .arg(reduce ? 1 : 0)
                            .arg(ratio);
    QPixmap background;
    if (!QPixmapCache::find(key, &background)) {
        background = QPixmap(size() * ratio);
        background.setDevicePixelRatio(ratio);
        QPainter layer(&background);
        paint(layer, QRectF(rect()), scheme, reduce);
        layer.end();
        QPixmapCache::insert(key, background);
    }
    background.setDevicePixelRatio(ratio);
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.drawPixmap(dirty, background, QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
}
