#include "features/link/send/FlickPrediction.h"

void FlickPrediction::add(qint64 milliseconds, QPointF translation)
{
    m_samples.push_back({ milliseconds, translation });
    while (m_samples.size() > 1 && milliseconds - m_samples.front().milliseconds > window)
        m_samples.pop_front();
}

QPointF FlickPrediction::velocity() const
{
    if (m_samples.size() < 2)
        return {};
    // A pointer that rested for longer than the window has only its last sample left: still.
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    const qint64 elapsed = last.milliseconds - first.milliseconds;
    if (elapsed <= 0)
        return {};
    return (last.translation - first.translation) * (1000.0 / double(elapsed));
}

QPointF FlickPrediction::predictedEnd(QPointF translation) const
{
    return translation + velocity() * coastSeconds;
}
