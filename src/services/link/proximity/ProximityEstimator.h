#pragma once

#include "services/link/pairing/LinkSecret.h"

#include <QUuid>
#include <chrono>
#include <optional>

// Whether one phone is near, from the signal strength of its advertisements: smoothed while the
// readings come close together, with a gap between the two thresholds so that the judgement does
// not flicker at the edge.
struct ProximityEstimator
{
    using Clock = std::chrono::steady_clock;

    // A reading older than this is not averaged with, and the phone is no longer in range.
    static constexpr std::chrono::seconds freshness { 4 };
    // dBm; between the two the judgement stays as it was.
    static constexpr double nearAbove = -48;
    static constexpr double farBelow = -54;
    // The share of a new reading in the smoothed value.
    static constexpr double newReadingWeight = 0.3;

    std::optional<double> smoothedRSSI;
    bool isNear = false;
    std::optional<Clock::time_point> lastReading;

    // Folds in one reading in dBm. Zero or above is no reading: nothing changes, not even the time.
    void update(int rssi, Clock::time_point now);
    // A reading at most `freshness` old.
    bool isInRange(Clock::time_point now) const;
    // Without a fresh reading the strength is dropped and the phone is far, its last reading kept.
    // True when that ended a near judgement.
    bool expire(Clock::time_point now);

    bool operator==(const ProximityEstimator&) const = default;
};

// The Bluetooth service identifier that the phone of a pairing advertises: the first 16 bytes of
// the secret's proximity derivation, in order, marked as a version 4 UUID of the RFC 4122 variant.
QUuid proximityServiceUUID(const LinkSecret& secret);
