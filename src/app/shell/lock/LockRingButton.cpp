/*
 * Draws the button from two numbers, m_pulse (0 to 1) and m_spin (degrees), which two endless
 * animations write before asking for a repaint. The pulse scales and fades the ring and swells the
 * disc; the spin turns the arc that replaces the key while busy. The two run independently, so the
 * ring can go on pulsing around the spinner.
 */
#include "app/shell/lock/LockRingButton.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

LockRingButton::LockRingButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Each cycle eases out from rest, then jumps back and starts again.
    m_pulseAnimation.setStartValue(0.0);
    m_pulseAnimation.setEndValue(1.0);
    m_pulseAnimation.setDuration(pulseMilliseconds);
    m_pulseAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    m_pulseAnimation.setLoopCount(-1);
    connect(&m_pulseAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_pulse = value.toReal();
        update();
    });

    m_spinAnimation.setStartValue(0.0);
    m_spinAnimation.setEndValue(360.0);
    m_spinAnimation.setDuration(1000);
    m_spinAnimation.setLoopCount(-1);
    connect(&m_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_spin = value.toReal();
        update();
    });
}

int LockRingButton::overhang()
{
    // Half of what the ring grows by, rounded up, plus a pixel for smoothed edges: 96 * 0.35 / 2 =
    // 16.8 gives 17 + 1 = 18, so the widget is 132 pixels wide.
    return static_cast<int>(std::ceil(buttonSide * (ringGrowth - 1.0) / 2.0)) + 1;
}

QSize LockRingButton::sizeHint() const
{
    const int side = buttonSide + 2 * overhang();
    return { side, side };
}

void LockRingButton::setPulsing(bool animated)
{
    // Going back to zero first makes a new pulse start from rest, and leaves the ring at its
    // resting size when there is none.
    m_pulseAnimation.stop();
    m_pulse = 0.0;
    if (animated)
        m_pulseAnimation.start();
    update();
}

bool LockRingButton::isPulsing() const
{
    return m_pulseAnimation.state() == QAbstractAnimation::Running;
}

void LockRingButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        m_spinAnimation.start();
    else
        m_spinAnimation.stop();
    update();
}

QString LockRingButton::centreSymbol() const
{
    return m_busy ? QString() : QStringLiteral("key.horizontal");
}

QRectF LockRingButton::buttonRect() const
{
    const QPointF centre = QRectF(rect()).center();
    return { centre.x() - buttonSide / 2.0, centre.y() - buttonSide / 2.0, qreal(buttonSide), qreal(buttonSide) };
}

bool LockRingButton::hitButton(const QPoint& pos) const
{
    // Tests the disc at its resting size, whatever the pulse. A point 40 right and 40 below the
    // centre is about 57 away, beyond the radius of 48, and misses.
    QPainterPath disc;
    disc.addEllipse(buttonRect());
    return disc.contains(QPointF(pos));
}

void LockRingButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Palette::interfaceAccent();
    const QRectF button = buttonRect();
    const QPointF centre = button.center();
    // The inset is half the pen's width, which keeps the stroke within the scaled circle: at rest
    // the ring's radius is 48 - 1 = 47 and its 2 px line covers 46 to 48.
    const auto scaled = [&](qreal scale, qreal inset) {
        const qreal half = button.width() * scale / 2.0 - inset;
        return QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    };

    // Ring: 2 px stroked inside its edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::withOpacity(accent, ringOpacity()), 2.0));
    painter.drawEllipse(scaled(ringScale(), 1.0));

    // Disc: a faint fill edged inside with 1.5 px.
    painter.setBrush(Palette::withOpacity(accent, 0.12));
    painter.setPen(QPen(Palette::withOpacity(accent, 0.45), 1.5));
    painter.drawEllipse(scaled(discScale(), 0.75));

    if (m_busy) {
        const qreal side = 32;
        const QRectF arc(centre.x() - side / 2, centre.y() - side / 2, side, side);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::withOpacity(Palette::secondary(), 0.35), 3.0));
        painter.drawEllipse(arc);
        QPen pen(Palette::secondary(), 3.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arcs in sixteenths of a degree, anticlockwise. The minus sign turns the 100
        // degree arc clockwise: a spin of 90 starts it at -1440.
        painter.drawArc(arc, qRound(-m_spin * 16), 100 * 16);
    } else {
        Symbols::draw(painter, button, centreSymbol(), 42, accent);
    }

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::interfaceAccent(), 2.0));
        painter.drawEllipse(button.adjusted(-3, -3, 3, 3));
    }
}
