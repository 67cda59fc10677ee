#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A single pending action after a delay, on the main thread. Starting again replaces the pending
// action; stopping or destroying the timer drops it. Tests put a fake in its place to move time
// forward without waiting.
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    // The real timer, on the monotonic clock.
    static std::unique_ptr<OneShotTimer> make();
};
