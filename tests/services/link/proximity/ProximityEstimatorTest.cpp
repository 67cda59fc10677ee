/*
 * Feeds signal strengths with explicit times into an estimator and checks the smoothed value, the
 * near or far judgement and the time of the last reading. update takes a reading in, isInRange
 * asks about age without changing anything, and expire drops a stale value and tells whether a
 * near phone thereby turned far. Time is passed in as an argument, so no test waits. The last test
 * covers the identifier derived from a secret, by which a phone is recognised.
 */
#include "services/link/proximity/ProximityEstimator.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace ProximityEstimatorTestDetail {

using namespace std::chrono_literals;
using Clock = ProximityEstimator::Clock;

// The clock's epoch; the tests give times as offsets from it.
const Clock::time_point start {};

struct Reading
{
    std::chrono::milliseconds at;
    int rssi;
    // What the estimate holds after it.
    std::optional<double> smoothed;
    // The judgement depends on earlier readings too: -52 is near when coming from -40, while -49.4
    // is far when coming from -50.
    bool isNear;
};

struct Case
{
    const char* name;
    std::vector<Reading> readings;
};

} // namespace ProximityEstimatorTestDetail

using namespace ProximityEstimatorTestDetail;

TEST(ProximityEstimatorTest, ReadingsAreSmoothedAndJudgedWithAGapBetweenTheThresholds)
{
    // A new reading weighs 0.3 and the old value 0.7: after -40, a reading of -50 gives -28 - 15 =
    // -43. Near begins above -48 and far begins below -54; in between, and at exactly those
    // values, the judgement stays. The threshold case spaces its readings 10 s apart so that each
    // replaces the value and lands on the threshold unaveraged.
    const Case cases[] = {
        { "near at once, then averaged and still near", { { 0ms, -40, -40, true }, { 1s, -50, -43, true } } },
        { "a near phone stays near down to the lower threshold",
          { { 0ms, -40, -40, true }, { 1s, -80, -52, true }, { 2s, -54, -52.6, true }, { 3s, -70, -57.82, false } } },
        { "a far phone stays far up to the upper threshold",
          { { 0ms, -50, -50, false }, { 1s, -48, -49.4, false }, { 2s, -30, -43.58, true } } },
        { "exactly at either threshold the judgement stays",
          { { 0ms, -48, -48, false }, { 10s, -40, -40, true }, { 20s, -54, -54, true } } },
        { "a reading more than 4 s after the last replaces the value",
          { { 0ms, -40, -40, true }, { 4001ms, -60, -60, false } } },
        { "4 s to the millisecond is still averaged", { { 0ms, -40, -40, true }, { 4s, -60, -46, true } } },
        { "zero and positive values are no readings",
          { { 0ms, -60, -60, false }, { 1s, 0, -60, false }, { 2s, 127, -60, false } } },
    };
    for (const auto& [name, readings] : cases) {
        // A new estimator for each case, since value, judgement and time carry over from one
        // update to the next.
        ProximityEstimator estimate;
        for (const Reading& reading : readings) {
            estimate.update(reading.rssi, start + reading.at);
            ASSERT_TRUE(estimate.smoothedRSSI.has_value()) << name;
            EXPECT_NEAR(*estimate.smoothedRSSI, *reading.smoothed, 1e-9) << name << " at " << reading.at.count();
            EXPECT_EQ(estimate.isNear, reading.isNear) << name << " at " << reading.at.count();
        }
    }

    // A value that is no reading leaves even the time of the last one.
    ProximityEstimator estimate;
    estimate.update(-60, start);
    // If this moved the time, a phone giving no usable strength could stay in range for ever.
    estimate.update(0, start + 3s);
    EXPECT_EQ(estimate.lastReading, start);
}

TEST(ProximityEstimatorTest, AStaleEstimateTurnsFarOnceAndLeavesRangeAfterFourSeconds)
{
    ProximityEstimator estimate;
    estimate.update(-40, start);
    // The limit is inclusive: at exactly 4 s the reading still counts, for isInRange as for
    // expire.
    EXPECT_TRUE(estimate.isInRange(start + 4s));
    EXPECT_FALSE(estimate.expire(start + 4s)) << "still fresh";
    EXPECT_FALSE(estimate.isInRange(start + 4500ms)) << "out of range before any expiry";
    // isInRange goes by the time alone, whereas the judgement waits for the next expire or update.
    // Between the two a phone can be near and out of range.
    EXPECT_TRUE(estimate.isNear);

    EXPECT_TRUE(estimate.expire(start + 5s));
    EXPECT_EQ(estimate.smoothedRSSI, std::nullopt);
    EXPECT_FALSE(estimate.isNear);
    EXPECT_EQ(estimate.lastReading, start);
    EXPECT_FALSE(estimate.expire(start + 6s)) << "reported once";

    // A far phone with a strength loses it without a report; a fresh reading starts anew.
    ProximityEstimator far;
    far.update(-70, start);
    // The result reports a change from near to far, not the loss of the value, so a phone that was
    // far already gives false.
    EXPECT_FALSE(far.expire(start + 5s));
    EXPECT_EQ(far.smoothedRSSI, std::nullopt);
    far.update(-40, start + 6s);
    EXPECT_EQ(far.smoothedRSSI, -40);
    EXPECT_TRUE(far.isNear);
    // Without a first reading there is nothing to be in range, even when the time asked about is
    // the epoch.
    EXPECT_FALSE(ProximityEstimator().isInRange(start));
}

TEST(ProximityEstimatorTest, TheServiceIdentifierIsAVersionFourUuidFromTheSecret)
{
    const LinkSecret secret(QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"));
    // These are the first 16 bytes of the proximity vector, c36018a7 ad58 147c 9f64 47338eaec4a0,
    // with the version digit set: 147c becomes 447c. The variant bits of 9f already have the
    // required form, so that byte is unchanged.
    EXPECT_EQ(proximityServiceUUID(secret), QUuid(QStringLiteral("C36018A7-AD58-447C-9F64-47338EAEC4A0")));
    EXPECT_EQ(proximityServiceUUID(secret), proximityServiceUUID(secret));

    // The third group must start with 4, and the fourth with 8, 9, a or b, whatever the secret is.
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (char fill : { '\x00', '\x5a', '\xff' }) {
        const QUuid id = proximityServiceUUID(LinkSecret(QByteArray(32, fill)));
        EXPECT_TRUE(form.match(id.toString(QUuid::WithoutBraces)).hasMatch()) << id.toString().toStdString();
        EXPECT_NE(id, proximityServiceUUID(secret));
    }
}
