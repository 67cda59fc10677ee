/*
 * Checks how a document's number and expiry are read from recognised text lines, from the bottom
 * up: first the check digit, then the six-digit date, then whole zones through parseMRZ. The
 * specimen lines are the common base, and most parse cases change one detail of them, so a failure
 * points at one rule. Helpers compute matching check digits for changed fields, which keeps a case
 * from being refused for a reason other than the one it is about. Dates are judged against a fixed
 * day wherever the century matters.
 */
#include "services/scanning/mrz/MRZParser.h"

#include <gtest/gtest.h>

namespace {

// The ICAO specimen zones (Doc 9303), with every check digit as printed.
const QString td3Line1 = QStringLiteral("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<");
// Counted from 0, the number is at 0 to 8 with its check digit at 9, and the expiry at 21 to 26
// with its check digit at 27. Place 42 checks the optional data and place 43 the whole line.
const QString td3Line2 = QStringLiteral("L898902C36UTO7408122F1204159ZE184226B<<<<<10");
// On this format the number is in the first line, at 5 to 13, with its check digit at 14.
const QString td1Line1 = QStringLiteral("I<UTOD231458907<<<<<<<<<<<<<<<");
// The expiry is here, at 8 to 13, so a card of this format needs both lines to give a result.
const QString td1Line2 = QStringLiteral("7408122F1204159UTO<<<<<<<<<<<6");
// Names only: the parser finds the card with this line altered or left out.
const QString td1Line3 = QStringLiteral("ERIKSSON<<ANNA<MARIA<<<<<<<<<<");
const QString td2Line1 = QStringLiteral("I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<");
// Laid out like the passport's line up to place 27, but with just seven places of optional data
// and no check digit of their own.
const QString td2Line2 = QStringLiteral("D231458907UTO7408122F1204159<<<<<<<6");

const QDate specimenExpiry(2012, 4, 15);

QChar digit(int value)
{
    // Right for 0 to 9 only, the range of a check digit.
    return QChar(u'0' + value);
}

// A passport's second line around the given number and expiry fields, the check digits computed
// unless given.
QString passportLine2(const QString& number, const QString& expiry, std::optional<QChar> numberCheck = {},
                      std::optional<QChar> expiryCheck = {})
{
    // The number has to be nine characters and the expiry six, fillers included, for the line to
    // come to 44: 9 + 1 + 11 + 6 + 1 + 16. The closing composite digit stays 0 whatever the fields
    // are, which the parser does not mind.
    return number + numberCheck.value_or(digit(mrzCheckDigit(number))) + QStringLiteral("UTO7408122F") + expiry
        + expiryCheck.value_or(digit(mrzCheckDigit(expiry))) + QStringLiteral("ZE184226B<<<<<10");
}

TEST(MRZCheckDigitTest, weighsEachCharacter)
{
    // Weights 7, 3, 1 repeat along the field, letters count from A = 10 and "<" counts 0; the sum
    // modulo 10 is the digit. "120415" gives 7 + 6 + 0 + 28 + 3 + 5 = 49, so 9, and "Z" gives 35 *
    // 7 = 245, so 5.
    const std::pair<QString, int> cases[] = {
        { QStringLiteral("L898902C3"), 6 }, { QStringLiteral("120415"), 9 },
        { QStringLiteral("<<<<<<<<<"), 0 }, { QStringLiteral("D23145890"), 7 },
        { QStringLiteral("740812"), 2 },    { QStringLiteral("ZE184226B<<<<<"), 1 },
        { QStringLiteral("Z"), 5 },         { QString(), 0 },
    };
    for (const auto& [field, check] : cases)
        EXPECT_EQ(mrzCheckDigit(field), check) << field.toStdString();
}

// The composite digits that the parser does not use, so that the specimens stand as whole zones.
TEST(MRZCheckDigitTest, specimensAreConsistent)
{
    // The ranges leave out the nationality at 10 to 12 and the sex at 20, which no check digit
    // covers.
    EXPECT_EQ(digit(mrzCheckDigit(QString(td3Line2.mid(0, 10) + td3Line2.mid(13, 7) + td3Line2.mid(21, 22)))),
              td3Line2[43]);
    // Here the composite runs over both lines: the first from the number onwards, then the second
    // without sex and nationality.
    EXPECT_EQ(digit(mrzCheckDigit(
                  QString(td1Line1.mid(5, 25) + td1Line2.mid(0, 7) + td1Line2.mid(8, 7) + td1Line2.mid(18, 11)))),
              td1Line2[29]);
    EXPECT_EQ(digit(mrzCheckDigit(QString(td2Line2.mid(0, 10) + td2Line2.mid(13, 7) + td2Line2.mid(21, 14)))),
              td2Line2[35]);
    // The field positions used above hold only for lines of exactly these lengths.
    for (const QString& line : { td3Line1, td3Line2 })
        EXPECT_EQ(line.size(), 44);
    for (const QString& line : { td1Line1, td1Line2, td1Line3 })
        EXPECT_EQ(line.size(), 30);
    for (const QString& line : { td2Line1, td2Line2 })
        EXPECT_EQ(line.size(), 36);
}

// Fixed so that the choice of century does not change with the day the tests run.
const QDate today(2026, 12, 17);

TEST(MRZDateTest, readsDaysOfTheCenturyNearestToday)
{
    // The nearer century wins, about 50 years either way. 1 January 2076 is 49 years ahead and
    // 1976 almost 51 back, so "760101" is 2076; for "770101" the past is nearer by a few weeks, so
    // it is 1977. The field must be exactly six digits: a letter O is not taken for a zero, and
    // month or day 00 gives no date.
    const std::pair<QString, std::optional<QDate>> cases[] = {
        { QStringLiteral("120415"), QDate(2012, 4, 15) }, { QStringLiteral("991231"), QDate(1999, 12, 31) },
        { QStringLiteral("980415"), QDate(1998, 4, 15) }, { QStringLiteral("361130"), QDate(2036, 11, 30) },
        { QStringLiteral("760101"), QDate(2076, 1, 1) },  { QStringLiteral("770101"), QDate(1977, 1, 1) },
        { QStringLiteral("000101"), QDate(2000, 1, 1) },  { QStringLiteral("120229"), QDate(2012, 2, 29) },
        { QStringLiteral("121315"), std::nullopt },       { QStringLiteral("120015"), std::nullopt },
        { QStringLiteral("000000"), std::nullopt },       { QStringLiteral("120400"), std::nullopt },
        { QStringLiteral("120432"), std::nullopt },       { QStringLiteral("12041"), std::nullopt },
        { QStringLiteral("1204155"), std::nullopt },      { QStringLiteral("12O415"), std::nullopt },
        { QStringLiteral("<<0415"), std::nullopt },       { QString(), std::nullopt },
    };
    for (const auto& [field, date] : cases)
        EXPECT_EQ(mrzDate(field, today), date) << field.toStdString();
    // Late in a century the next one is nearer.
    EXPECT_EQ(mrzDate(QStringLiteral("050301"), QDate(2091, 1, 1)), QDate(2105, 3, 1));
    // With no day given the system clock is used; 2012 stays the nearer century until April 2062.
    EXPECT_EQ(mrzDate(QStringLiteral("120415")), QDate(2012, 4, 15)) << "around the clock's day";
}

// A printed day that its month does not have is a misprint or a misread, never the next month's day.
TEST(MRZDateTest, rejectsDaysTheMonthDoesNotHave)
{
    // "130229" fails because 2013 is no leap year, while "120229" is accepted above.
    for (const QString& field : { QStringLiteral("120431"), QStringLiteral("130229"), QStringLiteral("120230"),
                                  QStringLiteral("990631"), QStringLiteral("001131") })
        EXPECT_EQ(mrzDate(field, today), std::nullopt) << field.toStdString();
}

struct ParseCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    QStringList lines;
    // Empty means that parseMRZ must find nothing.
    std::optional<MRZDetails> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseMRZTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseMRZTest, findsTheNumberAndExpiry)
{
    const std::optional<MRZDetails> details = parseMRZ(GetParam().lines, today);
    // Stops the test when only one side has a value, since the lines below dereference both.
    ASSERT_EQ(details.has_value(), GetParam().expected.has_value());
    if (details) {
        EXPECT_EQ(details->kind, GetParam().expected->kind);
        EXPECT_EQ(details->documentNumber, GetParam().expected->documentNumber);
        EXPECT_EQ(details->expiryDate, GetParam().expected->expiryDate);
    }
}

// The specimen's second line with its optional data filled to the last place.
QString fullLine2()
{
    // Fourteen characters, the whole optional field, so no filler is left anywhere in the line.
    const QString optional = QStringLiteral("ZE184226B12345");
    const QString body = QStringLiteral("L898902C36UTO7408122F1204159") + optional + digit(mrzCheckDigit(optional));
    return body + digit(mrzCheckDigit(QString(body.mid(0, 10) + body.mid(13, 7) + body.mid(21, 22))));
}
const QString fullPassportLine2 = fullLine2();

// Copies specimenExpiry while it is being built, so it has to stay below it: objects at namespace
// scope in one file are initialised in the order they are defined.
const MRZDetails specimenPassport { DocumentKind::passport, QStringLiteral("L898902C3"), specimenExpiry };
// The number is expected without its check digit, the 7 that follows it in the zone. Both card
// formats give this same result.
const MRZDetails specimenCard { DocumentKind::idCard, QStringLiteral("D23145890"), specimenExpiry };
const std::optional<MRZDetails> none;

// A space follows every group of five, the last one included, so a line of 44 grows to 53 and the
// parser must drop spaces before it goes by length.
QString spaced(const QString& line)
{
    QString text;
    for (qsizetype i = 0; i < line.size(); i += 5)
        text += line.mid(i, 5) + QLatin1Char(' ');
    return text;
}

// "L898902C7" sums to 320, so its check digit is 0; that lets three rows tell apart a printed 0, a
// filler counted as 0 and a letter O, which is refused. For the long card number the sum runs on
// past the filler without counting it: "12" adds 7 + 6 to make 333, so 3 fits and 5 does not. With
// a single character after the filler there is a check digit but no rest of the number, and
// nothing is found. A pair that fails its checks does not end the search, so a good pair further
// down still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMRZTest,
    ::testing::Values(
        ParseCase { "td3Specimen", { td3Line1, td3Line2 }, specimenPassport },
        ParseCase {
            "td1SpecimenIgnoresNames", { td1Line1, td1Line2, QStringLiteral("<") + td1Line3.mid(1) }, specimenCard },
        ParseCase { "td2Specimen", { td2Line1, td2Line2 }, specimenCard },
        ParseCase {
            "amidOtherText",
            { QStringLiteral("PASSPORT"), QStringLiteral("Surname / Nom"), td3Line1, td3Line2, QStringLiteral("1234") },
            specimenPassport },
        ParseCase { "wrongNumberCheck", { td3Line1, passportLine2("L898902C3", "120415", u'5') }, none },
        ParseCase { "laterPairStillFound",
                    { td3Line1, passportLine2("L898902C3", "120415", u'5'), td1Line1, td1Line2 },
                    specimenCard },
        ParseCase { "wrongExpiryCheck", { td3Line1, passportLine2("L898902C3", "120415", {}, u'8') }, none },
        ParseCase { "impossibleMonth", { td3Line1, passportLine2("L898902C3", "121315") }, none },
        ParseCase { "letterOForZeroInCheck", { td3Line1, passportLine2("L898902C7", "120415", u'O') }, none },
        ParseCase { "zeroCheckDigit",
                    { td3Line1, passportLine2("L898902C7", "120415", u'0') },
                    MRZDetails { DocumentKind::passport, "L898902C7", specimenExpiry } },
        ParseCase { "fillerCheckCountsZero",
                    { td3Line1, passportLine2("L898902C7", "120415", u'<') },
                    MRZDetails { DocumentKind::passport, "L898902C7", specimenExpiry } },
        ParseCase { "fillersDropped",
                    { td3Line1, passportLine2("AB<12345<", "120415") },
                    MRZDetails { DocumentKind::passport, "AB12345", specimenExpiry } },
        ParseCase { "onlyFillers", { td3Line1, passportLine2("<<<<<<<<<", "120415") }, none },
        ParseCase { "recognitionSlips",
                    { spaced(td3Line1.toLower()), QString(td3Line2).replace(u'<', QChar(0x00AB)) },
                    specimenPassport },
        ParseCase {
            "droppedLineKeepsPairTogether", { td3Line1, QStringLiteral("UTOPIA 2012."), td3Line2 }, specimenPassport },
        ParseCase { "passportNeedsP", { QStringLiteral("V") + td3Line1.mid(1), td3Line2 }, none },
        ParseCase { "cardNeedsIAC", { QStringLiteral("P") + td1Line1.mid(1), td1Line2 }, none },
        ParseCase { "cardOfKindA", { QStringLiteral("A") + td1Line1.mid(1), td1Line2 }, specimenCard },
        ParseCase { "cardOfKindC", { QStringLiteral("C") + td2Line1.mid(1), td2Line2 }, specimenCard },
        ParseCase { "partnerOfOtherLength", { td3Line1, td3Line2.left(43) }, none },
        ParseCase { "lineOf27IsNoCandidate", { td1Line1.left(27), td1Line2 }, none },
        ParseCase { "lineWithoutFillerIsNoCandidate",
                    { QStringLiteral("PASSPORTUTOERIKSSONANNAMARIAXXXXXXXXXXXXXXXX"), td3Line2 },
                    none },
        ParseCase { "punctuationMakesNoCandidate", { td3Line1.left(43) + QLatin1Char('.'), td3Line2 }, none },
        ParseCase { "lastLineHasNoPartner", { td3Line2, td3Line1 }, none },
        ParseCase { "expiryDayMonthLacks", { td3Line1, passportLine2("L898902C3", "120431") }, none },
        // A TD1 number longer than nine characters: "<" in the check position, the rest of the number
        // and its check digit at the start of the optional data (Doc 9303 part 5).
        ParseCase { "td1LongNumber",
                    { QStringLiteral("I<UTOD23145890<7349<<<<<<<<<<<"), td1Line2 },
                    MRZDetails { DocumentKind::idCard, "D23145890734", specimenExpiry } },
        ParseCase { "td1LongNumberWithOptionalData",
                    { QStringLiteral("I<UTOD23145890<7349<AB12<<<<<<"), td1Line2 },
                    MRZDetails { DocumentKind::idCard, "D23145890734", specimenExpiry } },
        // The first nine characters alone check with "<" as 0: never offered cut short.
        ParseCase { "td1LongNumberFirstPartChecks",
                    { QStringLiteral("I<UTOL898902C7<123<<<<<<<<<<<<"), td1Line2 },
                    MRZDetails { DocumentKind::idCard, "L898902C712", specimenExpiry } },
        ParseCase { "td1LongNumberWrongCheck", { QStringLiteral("I<UTOL898902C7<125<<<<<<<<<<<<"), td1Line2 }, none },
        ParseCase { "td1LongNumberWithoutCheck", { QStringLiteral("I<UTOL898902C7<1<<<<<<<<<<<<<<"), td1Line2 }, none },
        ParseCase {
            "td1LongNumberLetterAsCheck", { QStringLiteral("I<UTOL898902C7<12O<<<<<<<<<<<<"), td1Line2 }, none },
        ParseCase { "td1FillerCheckWithoutRest",
                    { QStringLiteral("I<UTOL898902C7<<<<<<<<<<<<<<<<"), td1Line2 },
                    MRZDetails { DocumentKind::idCard, "L898902C7", specimenExpiry } },
        // Full optional data leaves a passport's second line without a filler.
        ParseCase { "td3SecondLineWithoutFiller",
                    { td3Line1, fullPassportLine2 },
                    MRZDetails { DocumentKind::passport, "L898902C3", specimenExpiry } },
        ParseCase {
            "td3SecondLineWithoutFillerAfterOtherText",
            { QStringLiteral("PASSPORTNUMBERANDNATIONALITY"), td3Line1, QStringLiteral("Page 2."), fullPassportLine2 },
            MRZDetails { DocumentKind::passport, "L898902C3", specimenExpiry } },
        ParseCase { "lineWithoutFillerStartsNoPair", { fullPassportLine2, fullPassportLine2 }, none },
        ParseCase { "expiredLastCentury",
                    { td3Line1, passportLine2("L898902C3", "980415") },
                    MRZDetails { DocumentKind::passport, "L898902C3", QDate(1998, 4, 15) } },
        ParseCase { "nothing", {}, none }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
