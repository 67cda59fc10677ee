/*
 * Works out what share of a move is done at a given time and applies it between two numbers. A
 * moving value holds its two ends, its start time and its curve; reading it changes nothing, and
 * moveTo() replaces all four when it accepts a goal.
 */
#include "features/link/incoming/OverlayMotion.h"

#include "common/ContinuousClock.h"

#include <QEasingCurve>
#include <cmath>
#include <numbers>

namespace overlay_motion {

QEasingCurve bezier(QPointF first, QPointF second)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

} // namespace overlay_motion

double OverlayCurve::progress(double seconds) const
{
    // An ease of duration 0 settles after 0 seconds, so it returns here or at the next check and
    // never reaches the division by `duration`.
    if (kind == Kind::immediate || seconds >= settlesAfter())
        return 1;
    if (seconds <= 0)
        return 0;
    switch (kind) {
    case Kind::immediate:
        return 1;
    case Kind::easeOut: {
        static const QEasingCurve out = overlay_motion::bezier({ 0, 0 }, { 0.58, 1 });
        return out.valueForProgress(seconds / duration);
    }
    case Kind::easeIn: {
        static const QEasingCurve in = overlay_motion::bezier({ 0.42, 0 }, { 1, 1 });
        return in.valueForProgress(seconds / duration);
    }
    case Kind::spring: {
        // A damped spring released at rest one unit from its goal.
        const double omega = 2 * std::numbers::pi / duration;
        // Kept below 1 because `omegaD` would otherwise be 0, and it is a divisor below.
        const double zeta = std::clamp(damping, 0.01, 0.999);
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * seconds);
        return 1 - decay * (std::cos(omegaD * seconds) + zeta * omega / omegaD * std::sin(omegaD * seconds));
    }
    }
    return 1;
}

double OverlayCurve::settlesAfter() const
{
    switch (kind) {
    case Kind::immediate:
        return 0;
    case Kind::easeOut:
    case Kind::easeIn:
        return duration;
    // The envelope exp(-zeta × omega × t) reaches 1/1000 at ln(1000) / (zeta × omega). A response
    // of 0.16 with damping 0.92 gives 6.91 / 36.1, about 0.19 seconds.
    case Kind::spring:
        // Within a thousandth of the way: below a pixel for any move across a screen.
        return std::log(1000.0) / (std::clamp(damping, 0.01, 0.999) * 2 * std::numbers::pi / duration);
    }
    return 0;
}

OverlayClock OverlayClock::system()
{
    return { [] { return std::chrono::milliseconds(qint64(ContinuousClock::seconds() * 1000)); },
             [] { return OneShotTimer::make(); } };
}

double MovingValue::valueAt(std::chrono::milliseconds now) const
{
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    return m_from + (m_to - m_from) * m_curve.progress(seconds);
}

bool MovingValue::isSettledAt(std::chrono::milliseconds now) const
{
    return std::chrono::duration<double>(now - m_start).count() >= m_curve.settlesAfter();
}

void MovingValue::moveTo(double goal, std::chrono::milliseconds now, const OverlayCurve& curve)
{
    // Repeating the current goal does not restart its curve. The exception is an immediate call
    // during an unfinished move, which ends it at the goal.
    if (goal == m_to && (isSettledAt(now) || curve.kind != OverlayCurve::Kind::immediate))
        return;
    m_from = curve.kind == OverlayCurve::Kind::immediate ? goal : valueAt(now);
    m_to = goal;
    m_start = now;
    m_curve = curve;
}
