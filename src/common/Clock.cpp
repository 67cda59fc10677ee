#include "common/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

// NaN marks "not pinned", so that reads never take a lock.
std::atomic<double> fixedSeconds { std::nan("") };

} // namespace

namespace Clock {

Timestamp now()
{
    const double fixed = fixedSeconds.load(std::memory_order_relaxed);
    if (!std::isnan(fixed))
        return Timestamp::fromReferenceSeconds(fixed);
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return Timestamp::fromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

void setFixedNow(std::optional<Timestamp> fixed)
{
    fixedSeconds.store(fixed ? fixed->referenceSeconds() : std::nan(""), std::memory_order_relaxed);
}

} // namespace Clock
