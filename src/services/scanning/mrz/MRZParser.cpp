#include "services/scanning/mrz/MRZParser.h"

#include "common/Clock.h"

#include <QDateTime>
#include <array>

namespace {

struct Layout
{
    DocumentKind kind;
    qsizetype length;
    QStringView firstLetters;
    // Line 0 is the candidate, line 1 its partner.
    int numberLine;
    qsizetype numberStart;
    int expiryLine;
    qsizetype expiryStart;
    // A "<" in the number's check position announces a longer number continued in the optional data.
    bool continuesNumber;
};

constexpr qsizetype numberLength = 9;
constexpr qsizetype expiryLength = 6;

// Tried in this order; their lengths exclude one another.
const std::array<Layout, 3> layouts { {
    { DocumentKind::passport, 44, u"P", 1, 0, 1, 21, false },
    { DocumentKind::idCard, 30, u"IAC", 0, 5, 1, 8, true },
    { DocumentKind::idCard, 36, u"IAC", 1, 0, 1, 21, false },
} };

QString normalizedLine(const QString& line)
{
    QString text = line.toUpper();
    text.remove(QChar(u' '));
    text.replace(QChar(0x00AB), QChar(u'<'));
    return text;
}

bool isZoneCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'<';
}

// Long enough and made of the zone's characters alone.
bool isZoneLine(const QString& line)
{
    if (line.size() < 28)
        return false;
    for (QChar c : line) {
        if (!isZoneCharacter(c))
            return false;
    }
    return true;
}

// The value a check position stands for: "<" is 0, a digit its value, anything else fails.
std::optional<int> checkValue(QChar c)
{
    if (c == u'<')
        return 0;
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    return std::nullopt;
}

bool fieldChecks(QStringView field, QChar check)
{
    const std::optional<int> value = checkValue(check);
    return value && *value == mrzCheckDigit(field);
}

// The whole number of a TD1 card whose number is longer than its field (Doc 9303 part 5): the field's
// nine characters, then the optional data up to its first filler, whose last character is the check
// digit of the whole number. Nothing when the optional data holds no such continuation.
std::optional<QString> continuedNumber(QStringView field, QStringView optionalData)
{
    const qsizetype end = optionalData.indexOf(u'<');
    const QStringView rest = end < 0 ? optionalData : optionalData.left(end);
    if (rest.size() < 2)
        return std::nullopt;
    const QString number = field.toString() + rest.chopped(1).toString();
    if (!fieldChecks(number, rest.back()))
        return std::nullopt;
    return number;
}

std::optional<MRZDetails> match(const Layout& layout, const QString& candidate, const QString& partner,
                                const QDate& today)
{
    if (candidate.size() != layout.length || partner.size() != layout.length
        || !layout.firstLetters.contains(candidate.front()))
        return std::nullopt;
    const QString& numberLine = layout.numberLine == 0 ? candidate : partner;
    const QString& expiryLine = layout.expiryLine == 0 ? candidate : partner;
    const QStringView number = QStringView(numberLine).mid(layout.numberStart, numberLength);
    const QStringView expiry = QStringView(expiryLine).mid(layout.expiryStart, expiryLength);
    const qsizetype numberCheck = layout.numberStart + numberLength;
    QString wholeNumber = number.toString();
    if (layout.continuesNumber && numberLine[numberCheck] == u'<' && numberLine[numberCheck + 1] != u'<') {
        // Offering the first nine characters alone would suggest a wrong number.
        const std::optional<QString> continued = continuedNumber(number, QStringView(numberLine).mid(numberCheck + 1));
        if (!continued)
            return std::nullopt;
        wholeNumber = *continued;
    } else if (!fieldChecks(number, numberLine[numberCheck])) {
        return std::nullopt;
    }
    if (!fieldChecks(expiry, expiryLine[layout.expiryStart + expiryLength]))
        return std::nullopt;
    const std::optional<QDate> date = mrzDate(expiry, today);
    if (!date)
        return std::nullopt;
    wholeNumber.remove(QChar(u'<'));
    if (wholeNumber.isEmpty())
        return std::nullopt;
    return MRZDetails { layout.kind, wholeNumber, *date };
}

std::optional<int> twoDigits(QStringView text)
{
    if (text[0] < u'0' || text[0] > u'9' || text[1] < u'0' || text[1] > u'9')
        return std::nullopt;
    return (text[0].unicode() - u'0') * 10 + (text[1].unicode() - u'0');
}

QDate clockToday()
{
    return Clock::now().toDateTime().toLocalTime().date();
}

} // namespace

std::optional<MRZDetails> parseMRZ(const QStringList& lines, const QDate& today)
{
    QStringList zoneLines;
    for (const QString& line : lines) {
        QString normalized = normalizedLine(line);
        if (isZoneLine(normalized))
            zoneLines.append(std::move(normalized));
    }
    // Every first line holds fillers (between the names, or in its optional data); a second line
    // may have none.
    for (qsizetype i = 0; i + 1 < zoneLines.size(); ++i) {
        if (!zoneLines[i].contains(u'<'))
            continue;
        for (const Layout& layout : layouts) {
            if (auto details = match(layout, zoneLines[i], zoneLines[i + 1], today))
                return details;
        }
    }
    return std::nullopt;
}

std::optional<MRZDetails> parseMRZ(const QStringList& lines)
{
    return parseMRZ(lines, clockToday());
}

int mrzCheckDigit(QStringView field)
{
    static constexpr int weights[] = { 7, 3, 1 };
    int sum = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        int value = 0;
        if (c >= u'0' && c <= u'9')
            value = c.unicode() - u'0';
        else if (c >= u'A' && c <= u'Z')
            value = c.unicode() - u'A' + 10;
        sum += value * weights[i % 3];
    }
    return sum % 10;
}

std::optional<QDate> mrzDate(QStringView field, const QDate& today)
{
    if (field.size() != 6)
        return std::nullopt;
    const std::optional<int> year = twoDigits(field.mid(0, 2));
    const std::optional<int> month = twoDigits(field.mid(2, 2));
    const std::optional<int> day = twoDigits(field.mid(4, 2));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    // Zones print Gregorian dates, whatever the user's calendar; a day its month lacks (31 April) is
    // a misread or a misprint, and is not carried into the next month.
    // The century nearest today: a passport that ran out in 1998 is no passport of 2098.
    const int current = today.year();
    int fullYear = current - current % 100 + *year;
    if (fullYear - current > 50)
        fullYear -= 100;
    else if (current - fullYear >= 50)
        fullYear += 100;
    const QDate date(fullYear, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QDate> mrzDate(QStringView field)
{
    return mrzDate(field, clockToday());
}
