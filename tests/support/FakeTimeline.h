#pragma once

#include "app/kit/OneShotTimer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// Time that moves only when a test says so. Timers made here fire during `advance`, in deadline
// order, each at most once per start; a destroyed timer never fires.
class FakeTimeline
{
public:
    std::chrono::milliseconds now() const { return m_now; }

    std::unique_ptr<OneShotTimer> makeTimer() { return std::make_unique<Timer>(*this); }

    void advance(std::chrono::milliseconds step)
    {
        const std::chrono::milliseconds end = m_now + step;
        while (true) {
            Timer* next = nullptr;
            for (Timer* timer : m_timers) {
                if (timer->m_active && timer->m_deadline <= end && (!next || timer->m_deadline < next->m_deadline))
                    next = timer;
            }
            if (!next)
                break;
            m_now = next->m_deadline;
            next->m_active = false;
            std::function<void()> action = std::move(next->m_action);
            next->m_action = nullptr;
            if (action)
                action();
        }
        m_now = end;
    }

private:
    class Timer final : public OneShotTimer
    {
    public:
        explicit Timer(FakeTimeline& timeline)
            : m_timeline(timeline)
        {
            m_timeline.m_timers.push_back(this);
        }
        ~Timer() override { std::erase(m_timeline.m_timers, this); }

        void start(std::chrono::milliseconds delay, std::function<void()> action) override
        {
            m_deadline = m_timeline.m_now + delay;
            m_action = std::move(action);
            m_active = true;
        }
        void stop() override
        {
            m_active = false;
            m_action = nullptr;
        }
        bool isActive() const override { return m_active; }

        FakeTimeline& m_timeline;
        std::chrono::milliseconds m_deadline { 0 };
        std::function<void()> m_action;
        bool m_active = false;
    };

    std::chrono::milliseconds m_now { 0 };
    std::vector<Timer*> m_timers;
};
