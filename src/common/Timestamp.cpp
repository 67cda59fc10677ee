/*
 * Converts to and from QDateTime by way of Unix seconds.
 */
#include "common/Timestamp.h"

#include <cmath>

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return Timestamp();
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Timestamp::toDateTime() const
{
    // A plain cast would cut 1233.9999 to 1233; rounding gives 1234.
    const auto msecs = static_cast<qint64>(std::llround(unixSeconds() * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}
