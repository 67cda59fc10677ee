#pragma once

#include "app/kit/OneShotTimer.h"

#include <QPointF>
#include <chrono>
#include <functional>
#include <memory>

// How a value of the overlay moves from where it is to where it should be.
struct OverlayCurve
{
    enum class Kind
    {
        immediate,
        easeOut,
        easeIn,
        spring,
    };
    Kind kind = Kind::immediate;
    // Seconds: the whole move for the eases, the spring's response (one undamped period).
    double duration = 0;
    // The spring's damping fraction, below 1.
    double damping = 1;

    static OverlayCurve immediate() { return {}; }
    static OverlayCurve easeOut(double seconds) { return { Kind::easeOut, seconds, 1 }; }
    static OverlayCurve easeIn(double seconds) { return { Kind::easeIn, seconds, 1 }; }
    static OverlayCurve spring(double response, double damping) { return { Kind::spring, response, damping }; }

    // The share of the way covered after `seconds`: 0 at the start, settling at 1.
    double progress(double seconds) const;
    // When the move is over, or close enough that nothing more can be seen.
    double settlesAfter() const;
};

// The overlay's time: now on the continuous clock and waits after which something happens. Tests
// put a fake timeline in its place.
struct OverlayClock
{
    std::function<std::chrono::milliseconds()> now;
    std::function<std::unique_ptr<OneShotTimer>()> makeTimer;

    static OverlayClock system();
};

// One number that moves along a curve towards its latest goal, read at any time.
class MovingValue
{
public:
    explicit MovingValue(double value = 0)
        : m_from(value)
        , m_to(value)
    {
    }

    double goal() const { return m_to; }
    double valueAt(std::chrono::milliseconds now) const;
    bool isSettledAt(std::chrono::milliseconds now) const;
    // Starts from where the value is at `now`; a goal it already has changes nothing.
    void moveTo(double goal, std::chrono::milliseconds now, const OverlayCurve& curve);

private:
    double m_from;
    double m_to;
    std::chrono::milliseconds m_start { 0 };
    OverlayCurve m_curve;
};
