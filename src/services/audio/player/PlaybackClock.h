#pragma once

#include <chrono>
#include <functional>
#include <memory>

// The clock that keeps the shown playing time in step with the player: calls its action every
// `interval` on the main thread until stopped. Tests put a fake in its place and tick it themselves.
class PlaybackClock
{
public:
    static constexpr std::chrono::milliseconds interval { 100 };

    virtual ~PlaybackClock() = default;
    // Replaces a running action; the first call comes one interval from now.
    virtual void start(std::function<void()> action) = 0;
    // No call comes after this, also none already due.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The real clock, on the monotonic clock.
    static std::unique_ptr<PlaybackClock> make();
};
