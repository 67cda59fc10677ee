/*
 * Reads CLOCK_BOOTTIME as seconds since boot, with the nanoseconds as the fraction.
 */
#include "common/ContinuousClock.h"

#include <ctime>

namespace ContinuousClock {

double seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace ContinuousClock
