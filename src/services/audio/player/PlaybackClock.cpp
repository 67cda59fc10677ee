/*
 * Calls a given action at a steady interval from a Qt timer, on the thread whose event loop runs
 * it, until it is stopped.
 */
#include "services/audio/player/PlaybackClock.h"

#include <QTimer>

namespace playback_clock {

class TimerClock final : public PlaybackClock
{
public:
    TimerClock()
    {
        m_timer.setInterval(interval);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            // A copy: the action may stop the clock, which drops the stored one.
            if (const std::function<void()> action = m_action)
                action();
        });
    }

    void start(std::function<void()> action) override
    {
        // Starting a running clock replaces its action and begins the interval anew.
        m_action = std::move(action);
        m_timer.start();
    }

    void stop() override
    {
        m_timer.stop();
        // Lets go of whatever the action captured.
        m_action = nullptr;
    }

    bool isRunning() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_action;
};

} // namespace playback_clock

std::unique_ptr<PlaybackClock> PlaybackClock::make()
{
    return std::make_unique<playback_clock::TimerClock>();
}
