#include "credentials/generator/PasswordGenerator.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

const QString lower = "abcdefghijkmnopqrstuvwxyz";
const QString upper = "ABCDEFGHJKLMNPQRSTUVWXYZ";
const QString digits = "23456789";
const QString symbols = "!#$%&*+-=?@^_";

bool holdsOneOf(const QString& password, const QString& characterClass)
{
    return std::any_of(password.begin(), password.end(), [&](QChar c) { return characterClass.contains(c); });
}

TEST(PasswordGeneratorTest, lengthsAndClasses)
{
    const std::pair<int, int> lengths[] = { { -1, 4 }, { 0, 4 }, { 1, 4 }, { 4, 4 }, { 5, 5 }, { 16, 16 }, { 64, 64 } };
    const QString allowed = lower + upper + digits + symbols;
    for (const auto& [requested, expected] : lengths) {
        for (int run = 0; run < 200; ++run) {
            const QString password = PasswordGenerator::generate(requested);
            ASSERT_EQ(password.size(), expected) << requested;
            for (const QString& characterClass : { lower, upper, digits, symbols })
                ASSERT_TRUE(holdsOneOf(password, characterClass)) << password.toStdString();
            for (QChar c : password)
                ASSERT_TRUE(allowed.contains(c)) << password.toStdString();
        }
    }
}

// Over many draws every allowed character turns up and none of the look-alikes does; the first
// position is not biased towards the lower-case class that is drawn first.
TEST(PasswordGeneratorTest, drawsFromTheWholeSetAndShuffles)
{
    QSet<QChar> seen;
    int firstIsLower = 0;
    const int runs = 4000;
    for (int run = 0; run < runs; ++run) {
        const QString password = PasswordGenerator::generate(4);
        for (QChar c : password)
            seen.insert(c);
        firstIsLower += lower.contains(password[0]) ? 1 : 0;
    }
    EXPECT_EQ(seen.size(), 70);
    for (QChar c : QStringLiteral("lIO01\"'(),./:;<>[\\]`{|}~ "))
        EXPECT_FALSE(seen.contains(c)) << char(c.unicode());
    // One of the four positions holds the forced lower-case letter: about a quarter, never all.
    EXPECT_GT(firstIsLower, runs / 8);
    EXPECT_LT(firstIsLower, runs / 2);
}

TEST(PasswordGeneratorTest, strengthTable)
{
    const std::pair<QString, int> cases[] = {
        { "", 0 },
        { "abcdef", 1 }, // 28.2 bits
        { "abcdefgh", 2 }, // 37.6 bits
        { "0123456789", 1 }, // 33.2 bits
        { "012345678901234567", 2 }, // 59.8 bits
        { "abcdefghijklmnop", 3 }, // 75.2 bits
        { "abcdefghijklmnopq", 3 }, // 79.9 bits
        { "abcdefghijklmnopqr", 4 }, // 84.6 bits
        { "Abcdefghijklmno1!", 4 }, // pool 82
        { "東京都庁東京都庁東京都庁東京都庁東京都庁", 1 }, // uncased letters: pool 1, 0 bits
        { "😀😀😀😀😀😀😀😀😀😀", 2 }, // 10 symbols: 43.2 bits
        { "👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽", 1 }, // six characters, not twelve code points
        { "١٢٣٤٥٦٧٨٩٠١٢٣٤٥٦٧", 2 }, // Arabic-Indic digits count as numbers
    };
    for (const auto& [password, score] : cases)
        EXPECT_EQ(PasswordGenerator::strength(password), score) << password.toStdString();
}

TEST(PasswordGeneratorTest, generatedPasswordsAreStrong)
{
    for (int run = 0; run < 50; ++run)
        EXPECT_EQ(PasswordGenerator::strength(PasswordGenerator::generate(16)), 4);
}

TEST(PasswordGeneratorTest, labels)
{
    const std::pair<int, QString> cases[]
        = { { -1, "" }, { 0, "" }, { 1, "Weak" }, { 2, "Fair" }, { 3, "Good" }, { 4, "Strong" }, { 5, "" } };
    for (const auto& [score, label] : cases)
        EXPECT_EQ(PasswordGenerator::strengthLabel(score), label) << score;
}

} // namespace
