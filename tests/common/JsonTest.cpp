/*
 * Fixes the JSON rules that stored data relies on: how each kind of value is written, what the
 * readers accept, and which error case a refusal carries. Values go into a tree through put,
 * encode turns the tree into bytes and decode reads bytes back. The typed readers answer with an
 * empty optional for a missing or mistyped key, and required turns that into an error. The last
 * test covers wipe, which clears the text held in a tree.
 */
#include "common/Json.h"

#include "support/ErrorMatchers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Keys come out in the order they were put, not sorted, so the expected text depends on the order
// of these calls.
TEST(Json, WritesTheSharedConventions)
{
    Json::Value object = Json::Value::object();
    Json::put(object, "id", QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
    Json::put(object, "title", QStringLiteral("Übung \"1\""));
    Json::put(object, "duration", 0.1);
    Json::put(object, "order", 3);
    Json::put(object, "createdAt", Timestamp::fromReferenceSeconds(787654321.5));
    // An empty optional leaves its key out altogether; no null is written for it, as the expected
    // text shows.
    Json::put(object, "groupID", std::optional<QString>());
    Json::put(object, "deletedAt", std::optional<Timestamp>());
    // Raw bytes become Base64 text: 01 02 03 04 gives "AQIDBA==". The explicit length lets the
    // array hold any byte, zero included.
    Json::put(object, "secret", QByteArray("\x01\x02\x03\x04", 4));

    EXPECT_EQ(Json::encode(object),
              QByteArray(R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","title":"Übung \"1\"","duration":0.1,)"
                         R"("order":3,"createdAt":787654321.5,"secret":"AQIDBA=="})"));
}

TEST(Json, NumbersRoundTripToTheBit)
{
    // Includes both ends of the double range: the smallest subnormal, 5e-324, and the largest
    // finite value.
    const double values[] = { 1.0 / 3.0, 787654321.123456789, -0.000123, 5e-324, 1.7976931348623157e308, 0.0 };
    for (const double v : values) {
        Json::Value object = Json::Value::object();
        Json::put(object, "d", Timestamp::fromReferenceSeconds(v));
        const auto back = Json::date(Json::decode(Json::encode(object)), "d");
        ASSERT_TRUE(back);
        // Compares bit patterns because == on doubles is too weak here: it would take -0.0 for
        // 0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back->referenceSeconds()), std::bit_cast<std::uint64_t>(v)) << v;
    }
    // Numbers use the fewest digits that still read back as the same double: 0.3 stays "0.3",
    // while a third needs sixteen digits.
    Json::Value shortest = Json::Value::object();
    Json::put(shortest, "a", 0.3);
    Json::put(shortest, "b", 1.0 / 3.0);
    EXPECT_EQ(Json::encode(shortest), QByteArray(R"({"a":0.3,"b":0.3333333333333333})"));
}

TEST(Json, RefusesToWriteNaNOrInfinity)
{
    for (const double bad :
         { std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() }) {
        Json::Value object = Json::Value::object();
        EXPECT_TRUE(
            throwsCase<Json::JsonError>([&] { Json::put(object, "x", bad); }, Json::JsonError::nonFiniteNumber));
        // Also when the number got in some other way.
        Json::Value nested = { { "list", { 1, bad } } };
        // encode checks for itself, at any depth, since a tree built without put has not passed
        // put's check.
        EXPECT_TRUE(throwsCase<Json::JsonError>([&] { Json::encode(nested); }, Json::JsonError::nonFiniteNumber));
    }
}

TEST(Json, ReadersTellAbsentAndMistypedFromPresent)
{
    // The three long numbers sit at the edges of the 64-bit range: 2^64 - 1 fits unsigned but not
    // signed, and the other two are the largest and smallest signed values.
    const Json::Value object = Json::decode(
        R"({"s":"t","i":7,"f":3.0,"h":3.5,"n":null,"b":true,"slash":"a\/b","big":18446744073709551615,)"
        R"("top":9223372036854775807,"low":-9223372036854775808})");
    EXPECT_EQ(Json::string(object, "s"), QStringLiteral("t"));
    EXPECT_EQ(Json::string(object, "slash"), QStringLiteral("a/b"));
    // A number is not turned into text, and null reads the same as a missing key.
    EXPECT_EQ(Json::string(object, "i"), std::nullopt);
    EXPECT_EQ(Json::string(object, "n"), std::nullopt);
    EXPECT_EQ(Json::string(object, "missing"), std::nullopt);
    EXPECT_EQ(Json::integer(object, "i"), 7);
    // A fraction of zero still counts as an integer, so 3.0 reads as 3, but 3.5 is refused instead
    // of being cut to 3.
    EXPECT_EQ(Json::integer(object, "f"), 3);
    EXPECT_EQ(Json::integer(object, "h"), std::nullopt);
    // Out of range gives nothing; a wrapped conversion would have returned -1 here.
    EXPECT_EQ(Json::integer(object, "big"), std::nullopt);
    EXPECT_EQ(Json::integer(object, "top"), INT64_MAX);
    EXPECT_EQ(Json::integer(object, "low"), INT64_MIN);
    EXPECT_EQ(Json::number(object, "i"), 7.0);
    EXPECT_EQ(Json::boolean(object, "b"), true);
    EXPECT_EQ(Json::uuid(object, "s"), std::nullopt);
    EXPECT_TRUE(throwsCase<Json::JsonError>([&] { Json::required(Json::string(object, "x"), "x"); },
                                            Json::JsonError::missingKey));
}

TEST(Json, MalformedTextIsAnError)
{
    // In turn: no value at all, an object left open, text after the end, a trailing comma, and a
    // byte that cannot occur in UTF-8.
    for (const char* text : { "", "{", "{\"a\":1}x", "[1,]", "\xff" })
        EXPECT_TRUE(throwsCase<Json::JsonError>([&] { Json::decode(text); }, Json::JsonError::malformed)) << text;
}

TEST(Json, NestingIsBoundedAndBracketsInTextDoNotCount)
{
    // Gives depth opening brackets, the inner text, then as many closing ones, so the result is
    // well formed and only its depth can be at fault.
    const auto nested = [](int depth, const QByteArray& inside = {}) {
        return QByteArray(depth, '[') + inside + QByteArray(depth, ']');
    };
    EXPECT_NO_THROW(Json::decode(nested(512)));
    // 500 real levels leave room for 12 more, and each run of brackets in the string is longer
    // than that. The escaped quote between the runs must not end the string, or the second run
    // would count as nesting.
    EXPECT_NO_THROW(Json::decode(nested(500, "\"[[[[[[[[[[[[[[[[[[[[\\\"[[[[[[[[[[[[[[[[[[[\"")));
    EXPECT_TRUE(throwsCase<Json::JsonError>([&] { Json::decode(nested(513)); }, Json::JsonError::malformed));
    // Objects count as levels too: 1 + 256 + 1 + 256 = 514, over the limit of 512. The arrays
    // alone would come to exactly 512 and pass.
    EXPECT_TRUE(
        throwsCase<Json::JsonError>([&] { Json::decode("{\"a\":" + nested(256, "{\"b\":" + nested(256) + "}") + "}"); },
                                    Json::JsonError::malformed));
}

TEST(Json, Base64IsPaddedAndReadStrictly)
{
    // One, two and three bytes cover the possible remainders, with two, one and no padding
    // characters.
    EXPECT_EQ(Json::toBase64(QByteArray("a")), QByteArray("YQ=="));
    EXPECT_EQ(Json::toBase64(QByteArray("ab")), QByteArray("YWI="));
    EXPECT_EQ(Json::toBase64(QByteArray("abc")), QByteArray("YWJj"));
    // 200 bytes give 268 characters, long enough for an encoder that wraps its lines to show a
    // line break.
    EXPECT_FALSE(Json::toBase64(QByteArray(200, 'x')).contains('\n'));

    EXPECT_EQ(Json::fromBase64("YWI="), QByteArray("ab"));
    // Empty text is valid and yields an empty array, which is not the same as the nullopt given
    // for bad input.
    EXPECT_EQ(Json::fromBase64(""), QByteArray());
    // In turn: missing padding, padding before the end, a space inside, a character outside the
    // alphabet, and a trailing line break. None of them is skipped or repaired.
    for (const char* bad : { "YWI", "YW=I", "YW I=", "Y!I=", "YWJj\n" })
        EXPECT_EQ(Json::fromBase64(bad), std::nullopt) << bad;
}

TEST(Json, EncodesWhatDumpWouldAtAnyLength)
{
    // Long enough that the output buffer grows several times, once by more than it doubles.
    Json::Value list = Json::Value::array();
    for (int i = 0; i < 300; ++i)
        list.push_back({ { "id", i }, { "password", "pässwörd \"" + std::to_string(i) + "\"\n\t\u0001" } });
    const Json::Value cases[] = {
        Json::Value::object(),
        Json::Value::array(),
        Json::Value("x"),
        Json::Value(std::string(100'000, 'y')),
        Json::Value { { "credentials", list }, { "version", 1 }, { "note", "😀 \\ /" } },
    };
    for (const auto& value : cases) {
        // The tree's own dump is the reference, so encode may differ in how it builds the text but
        // not in a single byte of it.
        const std::string expected = value.dump();
        EXPECT_EQ(Json::encode(value), QByteArray::fromStdString(expected)) << expected.substr(0, 60);
    }
    // Text that is no UTF-8 is refused, not written.
    const Json::Value notUtf8 = { { "t", "ok\xff" } };
    EXPECT_TRUE(throwsCase<Json::JsonError>([&] { Json::encode(notUtf8); }, Json::JsonError::malformed));
}

TEST(Json, TextIsWrittenAsItsUtf8)
{
    // A QString may hold half of a surrogate pair, which has no UTF-8 form. The cases put such a
    // half at the start, in the middle and at the end, where a converter looks ahead or runs out
    // of input.
    const QString cases[] = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("Übung 😀"),
        QString(QChar(0xD800)) + QStringLiteral("lone high surrogate first"),
        QStringLiteral("lone low surrogate in ") + QChar(0xDC00) + QStringLiteral("the middle"),
        QStringLiteral("lone high surrogate last") + QChar(0xD83D),
    };
    for (const QString& text : cases) {
        Json::Value object = Json::Value::object();
        Json::put(object, "t", text);
        EXPECT_EQ(object["t"].get<std::string>(), text.toUtf8().toStdString()) << text.toStdString();
    }
}

// The test keeps references into the tree across the wipe, so it holds only while wipe leaves each
// string object in place and merely overwrites its characters.
TEST(Json, WipeOverwritesEveryStringInPlace)
{
    // 40 characters are too many for the small buffer inside a std::string in the usual libraries,
    // while "short" fits there; both kinds of storage must be cleared.
    Json::Value value = {
        { "password", std::string(40, 'p') },
        { "credentials", { { { "totpURI", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV" }, { "n", 7 } }, "short" } },
        { "flag", true },
    };
    const std::string& long1 = value["password"].get_ref<const std::string&>();
    const std::string& nested = value["credentials"][0]["totpURI"].get_ref<const std::string&>();
    const std::string& short1 = value["credentials"][1].get_ref<const std::string&>();
    // Taken before the wipe, to tell overwriting in place from swapping in a new buffer.
    const char* buffers[] = { long1.data(), nested.data(), short1.data() };

    Json::wipe(value);

    // The same buffers, now zero: nothing was swapped out and freed with its text still in it.
    const std::string* strings[] = { &long1, &nested, &short1 };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(strings[i]->data(), buffers[i]);
        EXPECT_EQ(*strings[i], std::string(strings[i]->size(), '\0'));
        // The length survives, so the comparison with zeros above cannot pass merely because both
        // sides are empty.
        EXPECT_FALSE(strings[i]->empty());
    }
    // Values that are not strings keep their content.
    EXPECT_EQ(value["credentials"][0]["n"], 7);
    EXPECT_EQ(value["flag"], true);
}

} // namespace
