#include "app/codes/CountdownRing.h"

#include "app/kit/Palette.h"

#include <QLocale>
#include <QPainter>
#include <algorithm>

qreal CountdownRing::fraction(int remaining, int period)
{
    return qreal(remaining) / qreal(std::max(period, 1));
}

CountdownRing::CountdownRing(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_numberColour(this, 200, numberTarget())
{
    setFixedSize(size, size);
    m_sweep.setDuration(1000);
    m_sweep.setEasingCurve(QEasingCurve::Linear);
    connect(&m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_drawnFraction = value.toReal();
        update();
    });
}

QColor CountdownRing::ringColour() const
{
    return m_remaining > 5 ? Palette::interfaceAccent() : Palette::warning();
}

QColor CountdownRing::numberTarget() const
{
    return isExpiring(m_remaining) ? Palette::warning() : Palette::primary();
}

void CountdownRing::setRemaining(int remaining, int period)
{
    if (remaining == m_remaining && period == m_period)
        return;
    const bool wasExpiring = isExpiring(m_remaining);
    m_remaining = remaining;
    m_period = period;
    setAccessibleName(tr("%1 seconds left").arg(remaining));

    m_sweep.stop();
    m_sweep.setStartValue(m_drawnFraction);
    m_sweep.setEndValue(fraction(remaining, period));
    m_sweep.start();
    if (wasExpiring != isExpiring(remaining))
        m_numberColour.fadeTo(numberTarget());
    update();
}

void CountdownRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The strokes sit on the circle's edge, half a line width outside the square where room allows.
    const QRectF circle = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);

    painter.setPen(QPen(Palette::primary(Palette::current(), 0.12), lineWidth));
    painter.drawEllipse(circle);

    QPen arc(ringColour(), lineWidth);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // From 12 o'clock, clockwise (Qt's angles run counter-clockwise in sixteenths of a degree).
    painter.drawArc(circle, 90 * 16, -qRound(std::clamp(m_drawnFraction, 0.0, 1.0) * 360 * 16));

    QFont number = font();
    number.setPixelSize(std::max(1, qRound(m_size * 0.36)));
    number.setWeight(QFont::DemiBold);
    painter.setFont(number);
    painter.setPen(m_numberColour.current());
    painter.drawText(rect(), Qt::AlignCenter, QLocale().toString(m_remaining));
}
