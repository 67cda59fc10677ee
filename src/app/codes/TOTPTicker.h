#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

class CountdownRing;
class TOTPLiveCode;

// The one timer behind every live code and countdown ring. It ticks the live codes that are on
// screen and in view on each whole second of the system clock, and in between steps the rings'
// sweeps only as often as their arcs move by a visible amount. A screen of codes thus wakes a few
// times a second, however many codes it shows. Main thread only.
class TOTPTicker : public QObject
{
    Q_OBJECT
public:
    static TOTPTicker& shared();

    bool isRunning() const { return m_timer.isActive(); }
    bool isTicking(const TOTPLiveCode* code) const;
    bool isSweeping(const CountdownRing* ring) const;

    // What the timer does when a second begins: ticks every live code it serves, then steps the sweeps.
    void tickNow();

private:
    friend class TOTPLiveCode;
    friend class CountdownRing;

    TOTPTicker() = default;
    void add(TOTPLiveCode* code);
    void remove(TOTPLiveCode* code);
    void addSweep(CountdownRing* ring);
    void removeSweep(CountdownRing* ring);
    void fire();
    void stepSweeps();
    void schedule();

    QTimer m_timer;
    std::vector<TOTPLiveCode*> m_codes;
    std::vector<CountdownRing*> m_sweeps;
    qint64 m_nextSecond = 0;
    bool m_started = false;
};
