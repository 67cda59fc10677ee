/*
 * Pins the text form of identifiers: format and random give upper-case digits with hyphens and no
 * braces, and parse takes that form in either case and nothing looser.
 */
#include "common/UuidText.h"

#include <gtest/gtest.h>

namespace {

TEST(UuidText, FormatsUpperCaseWithoutBraces)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("{3f2504e0-4f89-11d3-9a0c-0305e82c3301}"));
    EXPECT_EQ(UuidText::format(uuid), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    const QString fresh = UuidText::random();
    EXPECT_EQ(fresh, fresh.toUpper());
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(fresh.size(), 36);
    // Every digit in its place: Qt's own text, upper-cased, for the nil identifier and random ones.
    EXPECT_EQ(UuidText::format(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    // Random identifiers put varied digits in each position, so two swapped digits or bytes would
    // show against Qt's text.
    for (int i = 0; i < 100; ++i) {
        const QUuid random = QUuid::createUuid();
        EXPECT_EQ(UuidText::format(random), random.toString(QUuid::WithoutBraces).toUpper());
    }
}

TEST(UuidText, ParsesOnlyTheHyphenatedFormInEitherCase)
{
    const QUuid expected = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    // The refused texts include forms that QUuid::fromString itself accepts, such as braces, and
    // near misses of the right length: a G as the last digit and an underscore in place of a
    // hyphen.
    const struct
    {
        const char* text;
        bool valid;
    } cases[] = {
        { "3F2504E0-4F89-11D3-9A0C-0305E82C3301", true },
        { "3f2504e0-4f89-11d3-9a0c-0305e82c3301", true },
        { "3f2504E0-4F89-11d3-9A0c-0305e82C3301", true },
        { "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", false },
        { "3F2504E04F8911D39A0C0305E82C3301", false },
        { " 3F2504E0-4F89-11D3-9A0C-0305E82C3301", false },
        { "3F2504E0-4F89-11D3-9A0C-0305E82C330G", false },
        { "3F2504E0-4F89-11D3-9A0C_0305E82C3301", false },
        { "", false },
        { "Other", false },
    };
    for (const auto& c : cases) {
        const auto parsed = UuidText::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        // A failed parse has already been judged above, and an empty optional must not be
        // dereferenced.
        if (parsed) {
            EXPECT_EQ(*parsed, expected) << c.text;
        }
    }
}

} // namespace
