#pragma once

// Seconds on a clock that keeps counting while the computer sleeps, for deadlines that must
// include time asleep (a clipboard clear due during a suspend runs right after waking).
namespace ContinuousClock {

double seconds();

} // namespace ContinuousClock
