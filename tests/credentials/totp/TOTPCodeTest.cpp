/*
 * Checks the code, counter and seconds-remaining functions of TOTPAccount as pure functions,
 * without a stored account. The published vectors come first, then the edges: digit counts out of
 * range, an empty secret, and times or periods that would give a negative count or a division by
 * zero. A code is compared as text, because its leading zeros are part of it.
 */
#include "credentials/totp/TOTPAccount.h"

#include <gtest/gtest.h>

namespace {

// The seeds are the ASCII digits themselves, not Base32. Their lengths of 20, 32 and 64 bytes
// equal the output sizes of SHA-1, SHA-256 and SHA-512.
const QByteArray seed20 = "12345678901234567890";
const QByteArray seed32 = "12345678901234567890123456789012";
const QByteArray seed64 = "1234567890123456789012345678901234567890123456789012345678901234";

// RFC 6238, appendix B: 8 digits, 30-second steps.
TEST(TOTPCodeTest, rfc6238Vectors)
{
    struct Vector
    {
        double unixSeconds;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    const Vector vectors[] = {
        { 59, "94287082", "46119246", "90693936" },         { 1111111109, "07081804", "68084774", "25091201" },
        { 1111111111, "14050471", "67062674", "99943326" }, { 1234567890, "89005924", "91819424", "93441116" },
        { 2000000000, "69279037", "90698825", "38618901" }, { 20000000000, "65353130", "77737706", "47863826" },
    };
    for (const Vector& v : vectors) {
        // The counter is the number of whole steps since 1970: 59 s / 30 gives 1, and 1111111109 /
        // 30 gives 37037036.
        const std::uint64_t counter = TOTPAccount::counter(Timestamp::fromUnixSeconds(v.unixSeconds), 30);
        EXPECT_EQ(TOTPAccount::code(seed20, counter, 8, TOTPAlgorithm::sha1), v.sha1) << v.unixSeconds;
        EXPECT_EQ(TOTPAccount::code(seed32, counter, 8, TOTPAlgorithm::sha256), v.sha256) << v.unixSeconds;
        EXPECT_EQ(TOTPAccount::code(seed64, counter, 8, TOTPAlgorithm::sha512), v.sha512) << v.unixSeconds;
    }
}

// RFC 4226, appendix D.
TEST(TOTPCodeTest, rfc4226Values)
{
    const char* expected[]
        = { "755224", "287082", "359152", "969429", "338314", "254676", "287922", "162583", "399871", "520489" };
    for (std::uint64_t counter = 0; counter < 10; ++counter)
        EXPECT_EQ(TOTPAccount::code(seed20, counter, 6, TOTPAlgorithm::sha1), expected[counter]) << counter;
}

TEST(TOTPCodeTest, keepsLeadingZerosAndClampsDigits)
{
    // Digits are clamped to 6 to 8. Counter 36 gives 64003784 at 8 digits; fewer digits keep its
    // right-hand end, so 6 leaves 003784.
    const std::pair<int, const char*> cases[] = {
        { 6, "003784" }, { 7, "4003784" }, { 8, "64003784" }, { 5, "003784" },
        { 0, "003784" }, { -3, "003784" }, { 9, "64003784" },
    };
    for (const auto& [digits, expected] : cases)
        EXPECT_EQ(TOTPAccount::code(seed20, 36, digits, TOTPAlgorithm::sha1), expected) << digits;
}

TEST(TOTPCodeTest, emptySecretStillGivesACode)
{
    EXPECT_EQ(TOTPAccount::code(QByteArray(), 1, 6, TOTPAlgorithm::sha256).size(), 6);
}

TEST(TOTPCodeTest, counterAndSecondsRemaining)
{
    struct Case
    {
        double unixSeconds;
        int period;
        std::uint64_t counter;
        int remaining;
    };
    // Seconds are floored, times before 1970 count as 0, and periods below 1 act as 1. For 59.5 s
    // and 30: counter 1, 29 s used, 1 remaining.
    const Case cases[] = {
        { 60, 30, 2, 30 },       { 59.5, 30, 1, 1 },
        { 0, 30, 0, 30 },        { -100, 30, 0, 30 },
        { 1234.7, 0, 1234, 1 },  { 1234.7, 1, 1234, 1 },
        { 1234.7, -5, 1234, 1 }, { 1234.7, 2, 617, 2 },
        { 89.99, 45, 1, 1 },     { 1700000000, 60, 28333333, 40 },
    };
    for (const Case& c : cases) {
        const Timestamp date = Timestamp::fromUnixSeconds(c.unixSeconds);
        EXPECT_EQ(TOTPAccount::counter(date, c.period), c.counter) << c.unixSeconds << " / " << c.period;
        EXPECT_EQ(TOTPAccount::secondsRemaining(date, c.period), c.remaining) << c.unixSeconds << " / " << c.period;
    }
}

} // namespace
