#include "app/codes/CountdownRing.h"

#include "app/codes/TOTPTicker.h"
#include "app/kit/Palette.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPixmapCache>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The strokes sit on the circle's edge, half a line width outside the square where room allows.
QRectF circleIn(const QRectF& square)
{
    const qreal inset = CountdownRing::lineWidth / 2;
    return square.adjusted(inset, inset, -inset, -inset);
}

// The full circle under the arc, alike for every ring of a size: stroking a circle is the dearest
// part of drawing a ring, so it is drawn once into a pixmap.
QPixmap track(int size, const QColor& colour, qreal ratio)
{
    const QString key = QStringLiteral("moravelle-ring-track:%1:%2:%3").arg(size).arg(colour.rgba(), 0, 16).arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap((QSizeF(size, size) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, CountdownRing::lineWidth));
    painter.drawEllipse(circleIn(QRectF(0, 0, size, size)));
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// One laid-out text per number, shared by every ring: the rings on a screen show the same few
// numbers, and laying text out costs more than drawing it.
QStaticText numberText(int remaining)
{
    static QHash<int, QStaticText> texts;
    auto found = texts.find(remaining);
    if (found == texts.end()) {
        QStaticText text(QLocale().toString(remaining));
        text.setTextFormat(Qt::PlainText);
        found = texts.insert(remaining, text);
    }
    return *found;
}

} // namespace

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
    m_number = numberText(m_remaining);
}

CountdownRing::~CountdownRing()
{
    TOTPTicker::shared().removeSweep(this);
}

bool CountdownRing::isSweeping() const
{
    return TOTPTicker::shared().isSweeping(this);
}

qint64 CountdownRing::frameInterval() const
{
    const qreal circumference = std::numbers::pi * (m_size - lineWidth) * devicePixelRatioF();
    const qreal pixelsPerMillisecond = std::abs(m_sweepTo - m_sweepFrom) * circumference / sweepMilliseconds;
    if (pixelsPerMillisecond <= 0)
        return sweepMilliseconds;
    return std::clamp<qint64>(qint64(sweepStep / pixelsPerMillisecond), 16, sweepMilliseconds);
}

void CountdownRing::stepSweep(qint64 now)
{
    const qreal progress = std::clamp(qreal(now - m_sweepStart) / sweepMilliseconds, 0.0, 1.0);
    const qreal fraction = m_sweepFrom + (m_sweepTo - m_sweepFrom) * progress;
    if (progress >= 1) {
        TOTPTicker::shared().removeSweep(this);
        m_drawnFraction = m_sweepTo;
        update();
        return;
    }
    const qreal circumference = std::numbers::pi * (m_size - lineWidth) * devicePixelRatioF();
    if (std::abs(fraction - m_drawnFraction) * circumference < sweepStep)
        return;
    m_drawnFraction = fraction;
    update();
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
    m_number = numberText(remaining);

    m_sweepTo = fraction(remaining, period);
    if (isVisible()) {
        m_sweepFrom = m_drawnFraction;
        m_sweepStart = QDateTime::currentMSecsSinceEpoch();
        TOTPTicker::shared().addSweep(this);
    } else {
        // Nobody sees it: it shows its length at once when it appears.
        TOTPTicker::shared().removeSweep(this);
        m_sweepFrom = m_sweepTo;
        m_drawnFraction = m_sweepTo;
    }
    if (wasExpiring != isExpiring(remaining))
        m_numberColour.fadeTo(numberTarget());
    update();
}

void CountdownRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleIn(rect());
    painter.drawPixmap(0, 0, track(m_size, Palette::primary(Palette::current(), 0.12), devicePixelRatioF()));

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
    const QSizeF size = m_number.size();
    painter.drawStaticText(QPointF((m_size - size.width()) / 2, (m_size - size.height()) / 2), m_number);
}
