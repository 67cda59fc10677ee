#pragma once

#include <QDateTime>
#include <compare>

// A point in time as seconds since 2001-01-01T00:00:00Z, held as a double so that fractions of a
// second survive every store and file round trip exactly. This is the number the stored records
// and the JSON formats carry.
class Timestamp
{
public:
    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double unixOffset = 978307200.0;

    constexpr Timestamp() = default;

    static constexpr Timestamp fromReferenceSeconds(double seconds) { return Timestamp(seconds); }
    static constexpr Timestamp fromUnixSeconds(double seconds) { return Timestamp(seconds - unixOffset); }
    // QDateTime keeps milliseconds only; an invalid QDateTime gives the reference date.
    static Timestamp fromDateTime(const QDateTime& dateTime);

    constexpr double referenceSeconds() const { return m_seconds; }
    constexpr double unixSeconds() const { return m_seconds + unixOffset; }
    // Rounded to the nearest millisecond, in UTC.
    QDateTime toDateTime() const;

    constexpr Timestamp addingSeconds(double seconds) const { return Timestamp(m_seconds + seconds); }
    constexpr double secondsSince(Timestamp other) const { return m_seconds - other.m_seconds; }

    constexpr auto operator<=>(const Timestamp&) const = default;

private:
    constexpr explicit Timestamp(double seconds)
        : m_seconds(seconds)
    {
    }

    double m_seconds = 0.0;
};
