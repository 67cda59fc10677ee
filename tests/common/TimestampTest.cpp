#include "common/Timestamp.h"

#include "common/Clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Timestamp, CountsFromTheStartOf2001)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(Timestamp::fromDateTime(reference).referenceSeconds(), 0.0);
    EXPECT_EQ(Timestamp::fromUnixSeconds(0).referenceSeconds(), -978307200.0);
    EXPECT_EQ(Timestamp::fromReferenceSeconds(0).toDateTime(), reference);

    const QDateTime later(QDate(2026, 12, 16), QTime(9, 30, 15, 250), Qt::UTC);
    const Timestamp t = Timestamp::fromDateTime(later);
    EXPECT_EQ(t.referenceSeconds(), 819106215.25);
    EXPECT_EQ(t.toDateTime(), later);
}

TEST(Timestamp, KeepsFractionsBothWays)
{
    const double seconds = 787654321.123456789;
    const Timestamp t = Timestamp::fromReferenceSeconds(seconds);
    // The stored number is the reference count itself, so it keeps every bit; the Unix form
    // shifts the number and keeps it to within the double's precision at that size.
    EXPECT_NEAR(Timestamp::fromUnixSeconds(t.unixSeconds()).referenceSeconds(), seconds, 1e-6);
    EXPECT_EQ(t.addingSeconds(0.5).secondsSince(t), 0.5);
    EXPECT_LT(t, t.addingSeconds(1e-6));
}

TEST(Clock, CanBePinnedAndReleased)
{
    Clock::setFixedNow(Timestamp::fromReferenceSeconds(42.5));
    EXPECT_EQ(Clock::now().referenceSeconds(), 42.5);
    Clock::setFixedNow(std::nullopt);
    EXPECT_GT(Clock::now().referenceSeconds(), 819000000.0);
}

} // namespace
