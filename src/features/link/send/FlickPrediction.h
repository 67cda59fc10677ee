#pragma once

#include <QPointF>
#include <deque>

// Where a flicked card would come to rest: the pointer's velocity over its last 100 ms, carried on
// as a card coasting to a stop would go.
class FlickPrediction
{
public:
    static constexpr qint64 window = 100;
    // How far a card coasts, per unit of speed: decelerating by 0.2% each millisecond it travels
    // v × 0.998 ÷ (1 − 0.998) ms, about half a second's worth of its speed.
    static constexpr double coastSeconds = 0.998 / (1 - 0.998) / 1000;

    // Forgets earlier samples.
    void reset() { m_samples.clear(); }
    // The drag's translation at `milliseconds` (any steady clock, never going back).
    void add(qint64 milliseconds, QPointF translation);
    // Points per second over the samples of the last `window`; zero with fewer than two.
    QPointF velocity() const;
    // The last translation carried on by the velocity; `translation` when nothing was added.
    QPointF predictedEnd(QPointF translation) const;

private:
    struct Sample
    {
        qint64 milliseconds;
        QPointF translation;
    };
    std::deque<Sample> m_samples;
};
