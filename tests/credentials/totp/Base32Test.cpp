/*
 * Checks base32 decoding and encoding against fixed vectors, then against each other. The decoder
 * forgives case, spaces, tabs, line breaks, hyphens and absent padding, but returns nullopt for
 * wrong padding, foreign characters, impossible lengths and input without data.
 */
#include "credentials/totp/Base32.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase
{
    const char* name;
    QString text;
    std::optional<QByteArray> expected;
};

// GoogleTest calls this to print a parameter, so a failure shows the case's name.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Base32DecodeTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(Base32DecodeTest, decodes)
{
    EXPECT_EQ(base32Decode(GetParam().text), GetParam().expected) << GetParam().name;
}

const std::optional<QByteArray> none;

// Each character carries 5 bits. "MY" is 01100 11000: 8 bits make "f" and the 2 spare bits are 0.
// "MZ" ends in 11001, so a spare bit is set and it is refused. Lengths of 1, 3 or 6 characters
// past a full block of 8 cannot occur, since they leave 5 or more spare bits. Padding, if present,
// must fill the block exactly: 10 characters take 6 pads.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base32DecodeTest,
    ::testing::Values(
        DecodeCase { "rfcFoobar", "MZXW6YTBOI======", QByteArray("foobar") },
        DecodeCase { "unpadded", "MZXW6YTBOI", QByteArray("foobar") },
        DecodeCase { "fullBlock", "MZXW6YTB", QByteArray("fooba") },
        DecodeCase { "oneByte", "MY======", QByteArray("f") }, DecodeCase { "twoBytes", "MZXQ====", QByteArray("fo") },
        DecodeCase { "threeBytes", "MZXW6===", QByteArray("foo") },
        DecodeCase { "fourBytes", "MZXW6YQ=", QByteArray("foob") },
        DecodeCase { "setupKeyTyped", " mzxw-6ytb\toi\n", QByteArray("foobar") },
        DecodeCase { "paddingAfterFullBlock", "MZXW6YTB========", none },
        DecodeCase { "tooFewPads", "MZXW6YTBOI=====", none }, DecodeCase { "tooManyPads", "MZXW6YTBOI=======", none },
        DecodeCase { "letterAfterPad", "MZXW6YTBOI=====A", none },
        DecodeCase { "impossibleLength1", "MZXW6YTBO", none }, DecodeCase { "impossibleLength3", "MZX", none },
        DecodeCase { "impossibleLength6", "MZXW6Y", none }, DecodeCase { "digitOne", "MZXW6YT1", none },
        DecodeCase { "digitEight", "MZXW6YT8", none }, DecodeCase { "digitZero", "MZXW6YT0", none },
        DecodeCase { "nonAscii", "MZXW6YTÄ", none }, DecodeCase { "spareBitsSet", "MZ", none },
        DecodeCase { "spareBitsClear", "MY", QByteArray("f") }, DecodeCase { "empty", "", none },
        DecodeCase { "onlySpacesAndHyphens", " - \n", none }, DecodeCase { "onlyPadding", "========", none }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base32EncodeTest, writesUpperCaseWithoutPadding)
{
    // The last row starts with a zero byte, which fromHex keeps and a plain C string would end at.
    // Its bits 00000 00011 11111 10001 0000 are filled up with one 0 and give A, D, 7, R, A.
    const std::pair<QByteArray, QString> cases[] = {
        { "", "" },
        { "f", "MY" },
        { "fo", "MZXQ" },
        { "foo", "MZXW6" },
        { "foob", "MZXW6YQ" },
        { "fooba", "MZXW6YTB" },
        { "foobar", "MZXW6YTBOI" },
        { QByteArray::fromHex("00ff10"), "AD7RA" },
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base32Encode(bytes), text) << bytes.toHex().constData();
        // Empty bytes encode to an empty text, which the decoder rejects, so that row has no way
        // back.
        if (!bytes.isEmpty()) {
            EXPECT_EQ(base32Decode(text), bytes) << text.toStdString();
        }
    }
}

TEST(Base32EncodeTest, roundTripsEveryLength)
{
    QByteArray bytes;
    for (int length = 1; length <= 40; ++length) {
        // The cast wraps values above 255, so the bytes vary and some have the top bit set, such
        // as 4 * 37 = 148.
        bytes.append(static_cast<char>(length * 37));
        EXPECT_EQ(base32Decode(base32Encode(bytes)), bytes) << length;
    }
}

} // namespace
