#include "app/codes/TOTPTicker.h"

#include "app/codes/CountdownRing.h"
#include "app/codes/TOTPLiveCode.h"

#include <QDateTime>
#include <algorithm>

namespace {

// Past the second's boundary by a little, so that a timer that fires a millisecond early still
// lands in the new second.
constexpr qint64 boundarySlack = 3;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

template<typename T> void erase(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

TOTPTicker& TOTPTicker::shared()
{
    static TOTPTicker* ticker = [] {
        auto* made = new TOTPTicker;
        made->m_timer.setSingleShot(true);
        made->m_timer.setTimerType(Qt::PreciseTimer);
        connect(&made->m_timer, &QTimer::timeout, made, &TOTPTicker::fire);
        return made;
    }();
    return *ticker;
}

bool TOTPTicker::isTicking(const TOTPLiveCode* code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

bool TOTPTicker::isSweeping(const CountdownRing* ring) const
{
    return std::find(m_sweeps.begin(), m_sweeps.end(), ring) != m_sweeps.end();
}

void TOTPTicker::add(TOTPLiveCode* code)
{
    if (isTicking(code))
        return;
    m_codes.push_back(code);
    schedule();
}

void TOTPTicker::remove(TOTPLiveCode* code)
{
    erase(m_codes, code);
    schedule();
}

void TOTPTicker::addSweep(CountdownRing* ring)
{
    if (!isSweeping(ring))
        m_sweeps.push_back(ring);
    schedule();
}

void TOTPTicker::removeSweep(CountdownRing* ring)
{
    erase(m_sweeps, ring);
    // Left to run out: stopping the timer here for a ring that ends its sweep inside stepSweeps
    // would cost a reschedule per ring.
}

void TOTPTicker::tickNow()
{
    // Copied: a tick may build or remove live codes.
    const std::vector<TOTPLiveCode*> codes = m_codes;
    for (TOTPLiveCode* code : codes) {
        if (isTicking(code))
            code->tick();
    }
    stepSweeps();
}

void TOTPTicker::fire()
{
    if (nowMs() + boundarySlack >= m_nextSecond)
        tickNow();
    else
        stepSweeps();
    schedule();
}

void TOTPTicker::stepSweeps()
{
    const qint64 now = nowMs();
    const std::vector<CountdownRing*> sweeps = m_sweeps;
    for (CountdownRing* ring : sweeps) {
        if (isSweeping(ring))
            ring->stepSweep(now);
    }
}

void TOTPTicker::schedule()
{
    if (m_codes.empty() && m_sweeps.empty()) {
        m_timer.stop();
        return;
    }
    const qint64 now = nowMs();
    m_nextSecond = (now / 1000 + 1) * 1000 + boundarySlack;
    qint64 next = m_nextSecond;
    if (m_codes.empty())
        next = now + 1000;
    for (const CountdownRing* ring : m_sweeps)
        next = std::min(next, now + ring->frameInterval());
    const int wait = int(std::clamp<qint64>(next - now, 0, 1000));
    // A running timer that fires sooner is left as it is.
    if (m_timer.isActive() && m_timer.remainingTime() <= wait)
        return;
    m_timer.start(wait);
}
