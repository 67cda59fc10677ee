/*
 * Backs the one-shot interface with a QTimer held by value, so destroying the object also cancels
 * the pending action and the timeout lambda cannot outlive the `this` it captures.
 */
#include "app/kit/OneShotTimer.h"

#include <QTimer>

namespace {

class QtOneShotTimer final : public OneShotTimer
{
public:
    QtOneShotTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Taken out first: the action may start the timer again.
            std::function<void()> action = std::move(m_action);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly.
            m_action = nullptr;
            if (action)
                action();
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        m_action = std::move(action);
        // Starting a running QTimer restarts it with the full new delay.
        m_timer.start(delay);
    }

    void stop() override
    {
        m_timer.stop();
        m_action = nullptr;
    }

    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_action;
};

} // namespace

std::unique_ptr<OneShotTimer> OneShotTimer::make()
{
    return std::make_unique<QtOneShotTimer>();
}
