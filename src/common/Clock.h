#pragma once

#include "common/Timestamp.h"

#include <optional>

// The wall clock the system reads for record dates, purges and reminders. Tests pin it.
namespace Clock {

Timestamp now();

// Pins `now()` to a fixed time; nullopt returns to the system clock.
void setFixedNow(std::optional<Timestamp> fixed);

} // namespace Clock
