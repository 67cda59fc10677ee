#include "credentials/services/ServiceNameMatcher.h"

#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/UnicodeText.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct MatchCase
{
    const char* name;
    QString title;
    QStringList candidates;
    std::optional<QString> expected;
};

void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceNameMatchTest : public ::testing::TestWithParam<MatchCase>
{
};

TEST_P(ServiceNameMatchTest, matches)
{
    EXPECT_EQ(ServiceNameMatcher::match(GetParam().title, GetParam().candidates), GetParam().expected);
}

const QStringList catalogue = { "Acme", "Acme Cloud", "Globex", "Initech", "Umbrella Corp" };

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceNameMatchTest,
    ::testing::Values(
        MatchCase { "equalKeysBeatEarlierWord", "acme-cloud", catalogue, QString("Acme Cloud") },
        MatchCase { "equalKeysIgnoreCaseAndPunctuation", "UMBRELLA corp.", catalogue, QString("Umbrella Corp") },
        MatchCase { "wholeWord", "Work Globex", catalogue, QString("Globex") },
        MatchCase { "wholeWordFirstInListWins", "initech globex", catalogue, QString("Globex") },
        MatchCase { "containment", "myglobexaccount", catalogue, QString("Globex") },
        MatchCase { "containmentEarliestWins", "xacmecloudx", catalogue, QString("Acme") },
        MatchCase { "candidateNotInsideTitle", "Glo", catalogue, std::nullopt },
        MatchCase { "noMatch", "Hooli", catalogue, std::nullopt },
        MatchCase { "punctuationOnly", "--- !!", catalogue, std::nullopt },
        MatchCase { "emptyTitle", "", catalogue, std::nullopt },
        MatchCase { "emptyCatalogue", "Acme", {}, std::nullopt },
        MatchCase { "emptyKeyCandidateNeverMatches", "anything", { "???", "" }, std::nullopt },
        MatchCase { "returnedAsWritten", "GLOBEX", { "gLoBeX" }, QString("gLoBeX") },
        MatchCase { "unicodeLetters", "Café Crème", { "Cafe", "CaféCrème" }, QString("CaféCrème") },
        MatchCase { "equalKeysEarliestWins", "ACME", { "Globex", "Acme!", "acme" }, QString("Acme!") },
        MatchCase { "wordOfEarlierCandidateWins", "umbrella globex acme", catalogue, QString("Acme") },
        MatchCase { "containmentWhenNoWordIsAKey", "acmecorp globexx", catalogue, QString("Acme") },
        MatchCase { "lettersBeyondTheBasicPlane",
                    QString::fromUtf8("\U0001D400cme \U0001D41Bx"),
                    { "b", QString::fromUtf8("\U0001D41Bx") },
                    QString::fromUtf8("\U0001D41Bx") },
        MatchCase { "symbolsSplitWords", QString::fromUtf8("acme\U0001F600globex"), { "Globex" }, QString("Globex") },
        // Plain ASCII titles take a quicker way through the same passes.
        MatchCase { "containmentEarliestCandidateNotEarliestPlace", "globexacmex", catalogue, QString("Acme") },
        MatchCase { "containmentOfOneCharacterKey", "Xyzzy-Bank", { "Globex", "z" }, QString("z") },
        MatchCase { "containmentOfDigits", "office365 login", { "Hooli", "365" }, QString("365") },
        MatchCase { "keyLongerThanTheTitlesEnd", "my-gl", { "Globex" }, std::nullopt },
        MatchCase { "oneCharacterWord", "a B c", { "Globex", "b" }, QString("b") },
        MatchCase { "nonAsciiCandidateWithAsciiKey", "KEY", { "Key!", QStringLiteral("\u212Aey") }, QString("Key!") },
        MatchCase { "nonAsciiCandidateLowerCasedToAscii",
                    "my key",
                    { QStringLiteral("\u212Aey") },
                    QStringLiteral("\u212Aey") },
        MatchCase { "nonAsciiKeyNeverInsideAsciiTitle", "cafe", { "Café", "Cafe" }, QString("Cafe") },
        MatchCase { "controlCharactersSplitWords",
                    QStringLiteral("initech\tglobex\x01"),
                    { "Hooli", "Globex" },
                    QString("Globex") },
        MatchCase { "loneSurrogateSplitsWords",
                    QStringLiteral("initech") + QChar(0xD800) + QStringLiteral("globex"),
                    { "Hooli", "Globex" },
                    QString("Globex") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceNameMatcherTest, tokens)
{
    EXPECT_EQ(ServiceNameMatcher::tokens(u"My Work-Mail, Personal!"),
              QSet<QString>({ "my", "work", "mail", "personal" }));
    EXPECT_EQ(ServiceNameMatcher::tokens(u" a  A "), QSet<QString>({ "a" }));
    EXPECT_TRUE(ServiceNameMatcher::tokens(u"...").isEmpty());
}

TEST(ServiceCatalogueTest, builtInCatalogueLoadsAndMatches)
{
    QStringList names = ServiceCatalogue::load();
    ASSERT_GE(names.size(), 40);
    EXPECT_EQ(ServiceNameMatcher::match(u"github - work", names), QString("GitHub"));
    EXPECT_EQ(ServiceNameMatcher::match(u"google drive", names), QString("Google Drive"));
    EXPECT_EQ(names.removeDuplicates(), 0);
}

TEST(ServiceCatalogueTest, unreadableOrMalformedIsEmpty)
{
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    EXPECT_TRUE(ServiceCatalogue::loadFrom(dir.filePath("missing.json")).isEmpty());
    EXPECT_TRUE(ServiceCatalogue::loadFrom(write("object.json", R"({"a": "b"})")).isEmpty());
    EXPECT_TRUE(ServiceCatalogue::loadFrom(write("mixed.json", R"(["A", 3])")).isEmpty());
    EXPECT_TRUE(ServiceCatalogue::loadFrom(write("garbage.json", "\x89PNG")).isEmpty());
    EXPECT_EQ(ServiceCatalogue::loadFrom(write("ok.json", R"(["B", "A"])")), QStringList({ "B", "A" }));
}

TEST(ServiceCatalogueTest, DisplayNameIsTheCataloguesSpellingWithAnUpperCaseFirstCharacter)
{
    // "eBay" is listed with a lower-case first letter; "ßtraße" upper-cases to two letters.
    const ServiceNameMatcher::Prepared catalogue(
        { QStringLiteral("GitHub"), QStringLiteral("eBay"), QStringLiteral("ßtraße") });
    const struct
    {
        QString typed;
        QString shown;
    } cases[] = {
        { QStringLiteral("github"), QStringLiteral("GitHub") },
        { QStringLiteral("ebay shop"), QStringLiteral("EBay") },
        { QStringLiteral("ßtraße"), QStringLiteral("SStraße") },
        { QStringLiteral("my bank"), QStringLiteral("my bank") },
        { QString(), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceCatalogue::displayName(c.typed, catalogue), c.shown) << c.typed.toStdString();
}

TEST(UnicodeTextTest, TrimmingSpacesKeepsLineBreaksAndFirstCharactersAreWholeGraphemes)
{
    EXPECT_EQ(UnicodeText::trimSpaces(u" \t\u00A0\u3000 a b \t"), QStringLiteral("a b"));
    EXPECT_EQ(UnicodeText::trimSpaces(u"\na\n "), QStringLiteral("\na\n"));
    EXPECT_EQ(UnicodeText::trimSpaces(u" \t "), QString());
    // An "e" with a combining acute accent stays one character, its accent after the capital.
    EXPECT_EQ(UnicodeText::capitalizedFirst(u"e\u0301tude"), QStringLiteral("E\u0301tude"));
    EXPECT_EQ(UnicodeText::capitalizedFirst(u"\U0001F511 keys"), QStringLiteral("\U0001F511 keys"));
    EXPECT_EQ(UnicodeText::capitalizedFirst(u""), QString());
}

TEST(UnicodeTextTest, CharactersAreCountedAsTheReaderSeesThem)
{
    const struct
    {
        const char16_t* text;
        qsizetype count;
    } cases[] = {
        { u"", 0 },
        { u"a", 1 },
        { u"e\u0301", 1 }, // "e" and a combining accent
        { u"\u00E9t\u00E9", 3 },
        { u"\U0001F511", 1 }, // one code point, two UTF-16 units
        { u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1 }, // a family joined by zero-width joiners
        { u"\U0001F1E9\U0001F1EA", 1 }, // a flag from two regional indicators
        { u"a\r\nb", 3 }, // CR LF is one
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::graphemeCount(c.text), c.count) << QString::fromUtf16(c.text).toStdString();
}

} // namespace
