#include "app/kit/MoravelleBackground.h"

#include "app/kit/Palette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QRadialGradient>
#include <cmath>

namespace {

// How far the blurred disc reaches: past it the gradient's last stop is transparent.
qreal discReach(qreal radius, qreal sigma)
{
    return radius + 3 * sigma;
}

// A disc of `radius` blurred with a Gaussian of `sigma`, as a radial gradient: the coverage at a
// distance d from the centre is about erfc((d − radius) / (sigma·√2)) / 2.
QRadialGradient blurredDisc(const QPointF& centre, qreal radius, qreal sigma, QColor colour, qreal opacity)
{
    const qreal outer = discReach(radius, sigma);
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
        const qreal radius = glow.diameter / 2;
        const qreal sigma = glow.blurRadius / 2;
        painter.setBrush(blurredDisc(centre, radius, sigma, glow.colour, glow.opacity));
        // Only the square around the disc: outside it every pixel would blend a transparent colour,
        // and filling the whole window with a radial gradient is most of the first frame's work.
        const qreal reach = discReach(radius, sigma);
        const QRectF square(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
        painter.drawRect(rect.intersected(square));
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
        if (m_drawnStraight != key) {
            m_drawnStraight = key;
            // Clipped to what needs drawing, like any paint of the widget.
            QPainter painter(this);
            paint(painter, QRectF(rect()), scheme, reduce);
            return;
        }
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
