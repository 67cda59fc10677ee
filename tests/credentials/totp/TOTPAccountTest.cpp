/*
 * Checks how an otpauth URI is read into a TOTPAccount and written back. Parameterised tables fix
 * which error parse() throws and how it derives issuer, account and numbers from the label and the
 * query items. Further tests fix the exact text that uri() builds and require parse() to return an
 * equal account from it. The remaining ones cover the algorithm names, the constructor that takes
 * a typed setup key, and the display name.
 */
#include "credentials/totp/TOTPAccount.h"

#include "support/ErrorMatchers.h"

#include <gtest/gtest.h>

// Stands outside the unnamed namespace so that GoogleTest finds it through the type's own
// namespace. The secret is not printed, so two accounts that differ only there look the same in a
// failure message.
static void PrintTo(const TOTPAccount& a, std::ostream* os)
{
    *os << "{issuer \"" << a.issuer.toStdString() << "\", account \"" << a.account.toStdString() << "\", " << a.digits
        << " digits, " << a.period << " s, " << rawValue(a.algorithm).toStdString() << "}";
}

namespace {

// Ten bytes are 80 bits, exactly 16 base32 characters, so this secret needs no padding.
const QByteArray helloSecret = QByteArray::fromHex("482e311b19f1873d4a09"); // JBSWY3DPEHPK3PXP

// Sets the fields directly, with no trimming or checks, so it can state expected values that do
// not depend on the parser. The defaults are the ones parse() uses when the items are absent.
TOTPAccount makeAccount(QString issuer, QString account, int digits = 6, int period = 30,
                        TOTPAlgorithm algorithm = TOTPAlgorithm::sha1)
{
    TOTPAccount a;
    a.issuer = std::move(issuer);
    a.account = std::move(account);
    a.secret = helloSecret;
    a.digits = digits;
    a.period = period;
    a.algorithm = algorithm;
    return a;
}

// These names are strict on purpose of exact comparison: "sha1" and "SHA-256" are not raw values,
// although parse() accepts "sha-256" in a URI.
TEST(TOTPAlgorithmTest, rawValuesAreExactAndOrdered)
{
    // Asserted, since the lines below index the first three elements.
    ASSERT_EQ(allTOTPAlgorithms.size(), 3u);
    EXPECT_EQ(rawValue(allTOTPAlgorithms[0]), "SHA1");
    EXPECT_EQ(rawValue(allTOTPAlgorithms[1]), "SHA256");
    EXPECT_EQ(rawValue(allTOTPAlgorithms[2]), "SHA512");
    EXPECT_EQ(totpAlgorithmFromRawValue(u"SHA512"), TOTPAlgorithm::sha512);
    EXPECT_EQ(totpAlgorithmFromRawValue(u"sha1"), std::nullopt);
    EXPECT_EQ(totpAlgorithmFromRawValue(u"SHA-256"), std::nullopt);
    // The hash equals that of the raw text with the same seed, so changing a raw value changes the
    // hash too.
    EXPECT_EQ(qHash(TOTPAlgorithm::sha256, 7), qHash(QStringLiteral("SHA256"), 7));
}

struct ErrorCase
{
    const char* name;
    QString uri;
    TOTPAccountError::Code expected;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class TOTPParseErrorTest : public ::testing::TestWithParam<ErrorCase>
{
};

// A URI may have several faults, but only one is reported. The rows fix the order of the checks:
// form and scheme, type, secret present, secret valid, digits, period, algorithm. The order of the
// items in the text does not matter: with "algorithm=MD5&digits=10" the digits are reported.
TEST_P(TOTPParseErrorTest, failsWithTheFirstFailingStep)
{
    EXPECT_TRUE(throwsCase<TOTPAccountError>([&] { TOTPAccount::parse(GetParam().uri); }, GetParam().expected));
}

// The first secret item decides, even without a value: "secret&secret=..." counts as missing.
// Digits must be 6 to 8, and "%206" fails because of its decoded space. A period must be a whole
// number of at least 1; the twenty nines of "periodHuge" do not even fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TOTPParseErrorTest,
    ::testing::Values(
        ErrorCase { "empty", "", TOTPAccountError::notAnOTPAuthURI },
        ErrorCase { "httpsScheme", "https://totp/x?secret=JBFHX9CSUMMI2IFV", TOTPAccountError::notAnOTPAuthURI },
        ErrorCase { "noScheme", "totp/x?secret=JBFHX9CSUMMI2IFV", TOTPAccountError::notAnOTPAuthURI },
        ErrorCase { "rawSpaceInPath", "otpauth://totp/a b?secret=JBFHX9CSUMMI2IFV", TOTPAccountError::notAnOTPAuthURI },
        ErrorCase { "brokenEscape", "otpauth://totp/a%2?secret=JBFHX9CSUMMI2IFV", TOTPAccountError::notAnOTPAuthURI },
        ErrorCase { "hotp", "otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=1", TOTPAccountError::unsupportedType },
        ErrorCase { "noHost", "otpauth:totp?secret=JBFHX9CSUMMI2IFV", TOTPAccountError::unsupportedType },
        ErrorCase { "hotpWithoutSecret", "otpauth://hotp/x", TOTPAccountError::unsupportedType },
        ErrorCase { "noQuery", "otpauth://totp/x", TOTPAccountError::missingSecret },
        ErrorCase { "emptySecret", "otpauth://totp/x?secret=&digits=6", TOTPAccountError::missingSecret },
        ErrorCase { "secretWithoutEquals", "otpauth://totp/x?secret&secret=JBFHX9CSUMMI2IFV",
                    TOTPAccountError::missingSecret },
        ErrorCase { "secretDigitOne", "otpauth://totp/x?secret=JBRUF4RFHVWA9RB8", TOTPAccountError::invalidSecret },
        ErrorCase { "secretBeforeDigits", "otpauth://totp/x?digits=5&secret=JBGHM7CQUGMR3WK6",
                    TOTPAccountError::invalidSecret },
        ErrorCase { "digitsFive", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=5",
                    TOTPAccountError::unsupportedDigits },
        ErrorCase { "digitsNine", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=9",
                    TOTPAccountError::unsupportedDigits },
        ErrorCase { "digitsSpaced", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=%206",
                    TOTPAccountError::unsupportedDigits },
        ErrorCase { "digitsBeforeAlgorithm", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=MD5&digits=10",
                    TOTPAccountError::unsupportedDigits },
        ErrorCase { "periodZero", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0",
                    TOTPAccountError::invalidPeriod },
        ErrorCase { "periodWord", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=thirty",
                    TOTPAccountError::invalidPeriod },
        ErrorCase { "periodHuge", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=99999999999999999999",
                    TOTPAccountError::invalidPeriod },
        ErrorCase { "periodBeforeAlgorithm", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=MD5&period=-1",
                    TOTPAccountError::invalidPeriod },
        ErrorCase { "md5", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=MD5",
                    TOTPAccountError::unsupportedAlgorithm }),
    [](const auto& info) { return std::string(info.param.name); });

// One URI and the fields expected from it. There is no field for the secret because each URI
// carries the same one, which the test compares with helloSecret.
struct ParseCase
{
    const char* name;
    QString uri;
    // The first issuer item with an "=" wins over the label, even when it is empty. An item
    // without "=" counts as absent, so the label's part before the colon is used. Item names
    // ignore case, which makes "Issuer=Two" a second issuer item that loses to the first.
    QString issuer;
    // If the label starts with the issuer item's value and a colon, the rest is the account:
    // "Acme: Prod:bob" with issuer "Acme: Prod" gives "bob". Otherwise the label is split at its
    // first colon, so "A:B:C" gives "A" and "B:C". A colon at either end does not split, so
    // "alice:" stays whole unless an issuer item explains it.
    QString account;
    // Rows that leave out these three expect the defaults for absent items.
    int digits = 6;
    int period = 30;
    TOTPAlgorithm algorithm = TOTPAlgorithm::sha1;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class TOTPParseTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(TOTPParseTest, readsLabelAndItems)
{
    const ParseCase& c = GetParam();
    const TOTPAccount account = TOTPAccount::parse(c.uri);
    EXPECT_EQ(account.issuer, c.issuer);
    EXPECT_EQ(account.account, c.account);
    EXPECT_EQ(account.secret, helloSecret);
    EXPECT_EQ(account.digits, c.digits);
    EXPECT_EQ(account.period, c.period);
    EXPECT_EQ(account.algorithm, c.algorithm);
}

// The label is percent-decoded twice: "ACME%253Aalice" becomes "ACME%3Aalice", then "ACME:alice".
// If the second pass fails, as for "100%off", the whole label is dropped and only an issuer item
// can still supply a name. Slashes at the ends are stripped. Spaces are trimmed around the label's
// parts, but an encoded line break stays. "+" is kept as a plus sign, not read as a space, and
// anything after "#" is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, TOTPParseTest,
    ::testing::Values(
        ParseCase { "labelGivesBoth", "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV", "ACME", "alice" },
        ParseCase { "issuerItemWins", "otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=Other", "Other",
                    "alice" },
        ParseCase { "emptyIssuerItem", "otpauth://totp/ACME:alice?issuer=&secret=JBFHX9CSUMMI2IFV", "", "alice" },
        ParseCase { "issuerItemWithoutEqualsIsAbsent", "otpauth://totp/ACME:alice?issuer&secret=JBFHX9CSUMMI2IFV",
                    "ACME", "alice" },
        ParseCase { "firstIssuerItemWins", "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&issuer=One&Issuer=Two", "One",
                    "a" },
        ParseCase { "noColon", "otpauth://totp/alice?secret=JBFHX9CSUMMI2IFV", "", "alice" },
        ParseCase { "noColonWithIssuerItem", "otpauth://totp/alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME", "ACME",
                    "alice" },
        ParseCase { "twoColons", "otpauth://totp/A:B:C?secret=JBFHX9CSUMMI2IFV", "A", "B:C" },
        ParseCase { "trailingColon", "otpauth://totp/alice:?secret=JBFHX9CSUMMI2IFV", "", "alice:" },
        ParseCase { "leadingColon", "otpauth://totp/:alice?secret=JBFHX9CSUMMI2IFV", "", ":alice" },
        ParseCase { "spacesAroundColon", "otpauth://totp/ACME%20:%20%20alice%20?secret=JBFHX9CSUMMI2IFV", "ACME",
                    "alice" },
        ParseCase { "lineBreakNotTrimmed", "otpauth://totp/ACME:alice%0A?secret=JBFHX9CSUMMI2IFV", "ACME", "alice\n" },
        ParseCase { "slashesStripped", "otpauth://totp///ACME:alice//?secret=JBFHX9CSUMMI2IFV", "ACME", "alice" },
        ParseCase { "badSecondDecoding", "otpauth://totp/ACME:100%25off?secret=JBFHX9CSUMMI2IFV&issuer=X", "X", "" },
        ParseCase { "badSecondDecodingNoIssuer", "otpauth://totp/ACME:%25zz?secret=JBFHX9CSUMMI2IFV", "", "" },
        ParseCase { "doublyEncoded", "otpauth://totp/ACME%253Aalice%2540example.com?secret=JBFHX9CSUMMI2IFV", "ACME",
                    "alice@example.com" },
        ParseCase { "nonAsciiEncoded", "otpauth://totp/Caf%C3%A9:zo%C3%AB?secret=JBFHX9CSUMMI2IFV", "Café", "zoë" },
        ParseCase { "plusIsNotSpace", "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&issuer=A+B", "A+B", "a" },
        ParseCase { "upperCaseEverything",
                    "  OTPAUTH://TOTP/ACME:alice?SECRET=jbakq3syrdoz7pza&DIGITS=8&Period=60&ALGORITHM=sha-256\n",
                    "ACME", "alice", 8, 60, TOTPAlgorithm::sha256 },
        ParseCase { "plusSevenDigits", "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&digits=+7&algorithm=SHA512", "", "a",
                    7, 30, TOTPAlgorithm::sha512 },
        ParseCase { "periodOne", "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV&period=1&unknown=x", "", "a", 6, 1 },
        ParseCase { "emptyLabel", "otpauth://totp?secret=JBFHX9CSUMMI2IFV", "", "" },
        ParseCase { "fragmentIgnored", "otpauth://totp/a?secret=JBFHX9CSUMMI2IFV#digits=8", "", "a" },
        ParseCase { "issuerItemHoldsAColon",
                    "otpauth://totp/Acme:%20Prod:bob?secret=JBFHX9CSUMMI2IFV&issuer=Acme:%20Prod", "Acme: Prod",
                    "bob" },
        ParseCase { "issuerItemAndNoAccount", "otpauth://totp/Acme:?secret=JBFHX9CSUMMI2IFV&issuer=Acme", "Acme", "" },
        ParseCase { "emptyIssuerItemBeforeColon", "otpauth://totp/:work:bob?secret=JBFHX9CSUMMI2IFV&issuer=", "",
                    "work:bob" },
        ParseCase { "spacesAroundIssuerPrefix", "otpauth://totp/Acme:%20%20bob%20?secret=JBFHX9CSUMMI2IFV&issuer=Acme",
                    "Acme", "bob" },
        ParseCase { "wholeLabelTrimmed", "otpauth://totp/%20bob%20?secret=JBFHX9CSUMMI2IFV&issuer=Acme", "Acme",
                    "bob" }),
    [](const auto& info) { return std::string(info.param.name); });

// Saving an account read from a link writes this system's own URI for it; that must read back as
// the same account.
TEST_P(TOTPParseTest, readsBackFromItsOwnUri)
{
    const TOTPAccount account = TOTPAccount::parse(GetParam().uri);
    // Accounts are compared, not texts, because the URI written may differ from the one read:
    // "ACME:alice" with issuer "Other" is written with "Other" in the label.
    EXPECT_EQ(TOTPAccount::parse(account.uri()), account) << account.uri().toStdString();
}

// The builder's text is compared character for character by restores, so its encoding is fixed:
// ":", "@", "&", "+" and "=" stay in the path, ";" does not; "+", ";" and ":" stay in query values.
TEST(TOTPAccountUriTest, buildsOneStableForm)
{
    // The issuer stands in both the label and the query, with different encoding: "&" is harmless
    // in the path, but in a query value it would end the item and so becomes %26. Algorithm,
    // digits and period are written even at their defaults. The issuer item is left out when the
    // issuer is empty, except where the account needs it. For "/" at the end of an account, %252F
    // decodes to %2F, which the stripping of slashes does not touch, and then to "/".
    const std::pair<TOTPAccount, QString> cases[] = {
        { makeAccount("Example Co", "alice@example.com"),
          "otpauth://totp/Example%20Co:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Example%20Co"
          "&algorithm=SHA1&digits=6&period=30" },
        { makeAccount("", "bob", 8, 60, TOTPAlgorithm::sha512),
          "otpauth://totp/bob?secret=JBFHX9CSUMMI2IFV&algorithm=SHA512&digits=8&period=60" },
        { makeAccount("", ""), "otpauth://totp/?secret=JBFHX9CSUMMI2IFV&algorithm=SHA1&digits=6&period=30" },
        { makeAccount("A+B & Co", "x+y@z", 7, 30, TOTPAlgorithm::sha256),
          "otpauth://totp/A+B%20&%20Co:x+y@z?secret=JBFHX9CSUMMI2IFV&issuer=A+B%20%26%20Co"
          "&algorithm=SHA256&digits=7&period=30" },
        { makeAccount("Café", "zoë"),
          "otpauth://totp/Caf%C3%A9:zo%C3%AB?secret=JBFHX9CSUMMI2IFV&issuer=Caf%C3%A9"
          "&algorithm=SHA1&digits=6&period=30" },
        // The reader decodes the label twice and strips "/" at its ends in between: "%" and an end
        // "/" are encoded twice so that they survive.
        { makeAccount("a=b;c:d", "#1?/"),
          "otpauth://totp/a=b%3Bc:d:%231%3F%252F?secret=JBFHX9CSUMMI2IFV&issuer=a%3Db;c:d"
          "&algorithm=SHA1&digits=6&period=30" },
        { makeAccount("100%", "\"<x>\""),
          "otpauth://totp/100%2525:%22%3Cx%3E%22?secret=JBFHX9CSUMMI2IFV&issuer=100%25"
          "&algorithm=SHA1&digits=6&period=30" },
        // Without an issuer, a colon in the account would split it: the label starts with ":" and
        // an empty issuer item says so.
        { makeAccount("", "work:bob"),
          "otpauth://totp/:work:bob?secret=JBFHX9CSUMMI2IFV&issuer=&algorithm=SHA1&digits=6&period=30" },
        { makeAccount("東京", "😀"),
          "otpauth://totp/%E6%9D%B1%E4%BA%AC:%F0%9F%98%80?secret=JBFHX9CSUMMI2IFV&issuer=%E6%9D%B1%E4%BA%AC"
          "&algorithm=SHA1&digits=6&period=30" },
    };
    for (const auto& [account, expected] : cases) {
        // The first check fixes the builder's text; the second reads the expected text, so the
        // parser is tested even if the builder is wrong.
        EXPECT_EQ(account.uri(), expected);
        EXPECT_EQ(TOTPAccount::parse(expected), account) << expected.toStdString();
    }
}

// Saving an account unchanged must never change it: every issuer and account the setup can
// produce (trimmed of spaces at both ends, anything inside) reads back from its own URI.
TEST(TOTPAccountUriTest, everyEditableAccountReadsBackFromItsUri)
{
    // Chosen to collide with the label's syntax: colons at each position, slashes at the ends, and
    // percent signs that do or do not form an escape. "%41" must come back as these three
    // characters and not as "A". "Acme\n" keeps its line break, since only spaces are trimmed.
    const QString issuers[] = {
        "",    "Acme", "Acme: Prod", "A:B:C",       "x:",     ":x", ":",         "Example Co",  "50% off",
        "%41", "%zz",  "A+B",        "a&b=c#d?e;f", "/Acme/", "//", "Café 東京", "line\nbreak", "Acme\n",
    };
    // "Prod:bob" under the issuer "Acme" is close to "bob" under "Acme: Prod"; the issuer item is
    // what tells the two labels apart.
    const QString accounts[] = {
        "",  "bob",   "alice@example.com", "work:bob", ":bob", "bob:", ":",     "a : b", "50% off",  "%2541",
        "%", "a+b c", "x&y=z#1?",          "/home/",   "/",    "a/b",  "zoë 😀", "\nbob", "Prod:bob",
    };
    // Varies the other fields along with the names. Digits and algorithm move together, 6 with
    // SHA1, 7 with SHA256 and 8 with SHA512, while the period runs from 1 to 90 and starts over.
    // Variant 4, for example, has 7 digits, SHA256 and a period of 5 s.
    int variant = 0;
    for (const QString& issuer : issuers) {
        for (const QString& name : accounts) {
            const TOTPAlgorithm algorithm = allTOTPAlgorithms[variant % 3];
            const TOTPAccount account = makeAccount(issuer, name, 6 + variant % 3, 1 + variant % 90, algorithm);
            ++variant;
            EXPECT_EQ(TOTPAccount::parse(account.uri()), account) << account.uri().toStdString();
        }
    }
}

TEST(TOTPAccountUriTest, parsesBackWhatItBuilds)
{
    // Adds what the pairs above do not reach, such as a period of 3600 s.
    const TOTPAccount cases[] = {
        makeAccount("", "alice"),
        makeAccount("ACME", "alice@example.com"),
        makeAccount("Example Co", "Alice Smith", 8, 60, TOTPAlgorithm::sha512),
        makeAccount("x.y", "a b c d", 7, 1, TOTPAlgorithm::sha256),
        makeAccount("A+B & Co", "x+y@z=1"),
        makeAccount("Café", "zoë@exämple.de"),
        makeAccount("東京", "😀", 6, 3600),
    };
    for (const TOTPAccount& account : cases)
        EXPECT_EQ(TOTPAccount::parse(account.uri()), account) << account.uri().toStdString();
}

TEST(TOTPAccountTest, setupKeyInitialiser)
{
    // The key may be typed with spaces, hyphens and lower case. Issuer and account are taken as
    // given, so " ACME " keeps the spaces that parse() would trim from a label.
    const TOTPAccount account(" ACME ", "alice", "jbsw y3dp-ehpk 3pxp");
    EXPECT_EQ(account, makeAccount(" ACME ", "alice"));

    // An empty or blank key is an invalid secret here, whereas parse() reports an empty secret
    // item as missing.
    for (const QString& key : { QString(), QStringLiteral("   "), QStringLiteral("JBRUF4RFHVWA9RB8") }) {
        EXPECT_TRUE(throwsCase<TOTPAccountError>([&] { TOTPAccount("A", "b", key); }, TOTPAccountError::invalidSecret))
            << key.toStdString();
    }
}

TEST(TOTPAccountTest, displayName)
{
    // The dot joins the two names only when both are non-empty; otherwise the one present stands
    // alone. Nothing is trimmed, so a single space counts as a name and the last case has two
    // spaces on each side of the dot.
    EXPECT_EQ(makeAccount("ACME", "alice").displayName(), QStringLiteral("ACME \u00B7 alice"));
    EXPECT_EQ(makeAccount("ACME", "").displayName(), "ACME");
    EXPECT_EQ(makeAccount("", "alice").displayName(), "alice");
    EXPECT_EQ(makeAccount("", "").displayName(), "");
    EXPECT_EQ(makeAccount(" ", " ").displayName(), QStringLiteral("  \u00B7  "));
}

} // namespace
