/*
 * Smooths signal readings into a near or far state, and derives a service UUID from the link
 * secret.
 */
#include "services/link/proximity/ProximityEstimator.h"

#include "common/SecureWipe.h"
#include "services/link/pairing/LinkProtocol.h"

void ProximityEstimator::update(int rssi, Clock::time_point now)
{
    if (rssi >= 0)
        return;
    double value = rssi;
    // Tested before lastReading is updated, so it asks whether the previous reading is still
    // fresh; after a gap the average restarts from the new value.
    if (smoothedRSSI && isInRange(now))
        value = newReadingWeight * value + (1 - newReadingWeight) * *smoothedRSSI;
    smoothedRSSI = value;
    lastReading = now;
    // A value that passes neither threshold keeps the current state.
    if (!isNear && value > nearAbove)
        isNear = true;
    else if (isNear && value < farBelow)
        isNear = false;
}

bool ProximityEstimator::isInRange(Clock::time_point now) const
{
    return lastReading && now - *lastReading <= freshness;
}

bool ProximityEstimator::expire(Clock::time_point now)
{
    if (isInRange(now) || (!smoothedRSSI && !isNear))
        return false;
    // True is returned only when near is lost, not when just a stale average is dropped.
    const bool wasNear = isNear;
    smoothedRSSI.reset();
    isNear = false;
    return wasNear;
}

QUuid proximityServiceUUID(const LinkSecret& secret)
{
    QByteArray bytes = secret.derive(QByteArrayView(LinkProtocol::proximityLabel));
    // Sets the version 4 and variant bits: 0xA7 here becomes 0x47.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QUuid id = QUuid::fromRfc4122(QByteArrayView(bytes).first(16));
    secureWipe(bytes);
    return id;
}
