#include "vault/records/DocumentDates.h"

#include <QDate>
#include <QDateTime>
#include <QStringView>
#include <QTime>
#include <array>

namespace {

// The written forms, in the order in which they decide between readings.
constexpr std::array<const char*, 9> patterns { "dd/MM/yyyy", "MM/dd/yyyy",  "yyyy-MM-dd",  "dd.MM.yyyy",  "dd-MM-yyyy",
                                                "d MMM yyyy", "d MMMM yyyy", "MMM d, yyyy", "MMMM d, yyyy" };

constexpr std::array<const char*, 12> monthNames {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"
};

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads `minDigits` to `maxDigits` ASCII digits at `pos`.
std::optional<int> readNumber(QStringView text, qsizetype& pos, int minDigits, int maxDigits)
{
    int value = 0;
    int count = 0;
    while (pos < text.size() && count < maxDigits && isAsciiDigit(text[pos])) {
        value = value * 10 + (text[pos].unicode() - '0');
        ++pos;
        ++count;
    }
    if (count < minDigits)
        return std::nullopt;
    return value;
}

// An English month name, full or abbreviated to three letters, in any case.
std::optional<int> readMonthName(QStringView text, qsizetype& pos)
{
    for (int month = 0; month < 12; ++month) {
        const QLatin1StringView full(monthNames[static_cast<std::size_t>(month)]);
        for (const QLatin1StringView name : { full, full.first(3) }) {
            if (text.sliced(pos).startsWith(name, Qt::CaseInsensitive)) {
                const qsizetype end = pos + name.size();
                if (end < text.size() && text[end].isLetter())
                    continue;
                pos = end;
                return month + 1;
            }
        }
    }
    return std::nullopt;
}

// Matches one pattern at `start`; the date and the end of the match.
std::optional<std::pair<QDate, qsizetype>> matchPattern(QStringView text, qsizetype start, QLatin1StringView pattern)
{
    int day = 0;
    int month = 0;
    int year = 0;
    qsizetype pos = start;
    qsizetype p = 0;
    while (p < pattern.size()) {
        const char token = pattern[p].toLatin1();
        qsizetype run = 1;
        while (p + run < pattern.size() && pattern[p + run].toLatin1() == token)
            ++run;
        std::optional<int> value;
        if (token == 'd') {
            value = readNumber(text, pos, 1, 2);
            day = value.value_or(0);
        } else if (token == 'y') {
            value = readNumber(text, pos, 4, 4);
            year = value.value_or(0);
        } else if (token == 'M' && run <= 2) {
            value = readNumber(text, pos, 1, 2);
            month = value.value_or(0);
        } else if (token == 'M') {
            value = readMonthName(text, pos);
            month = value.value_or(0);
        } else if (token == ' ') {
            // Any run of white space stands for the space.
            const qsizetype before = pos;
            while (pos < text.size() && text[pos].isSpace())
                ++pos;
            value = pos > before ? 1 : 0;
            if (pos == before)
                return std::nullopt;
            run = 1;
        } else {
            if (pos >= text.size() || text[pos] != QLatin1Char(token))
                return std::nullopt;
            ++pos;
            value = 1;
            run = 1;
        }
        if (!value)
            return std::nullopt;
        p += run;
    }
    // A date never runs on into further digits.
    if (pos < text.size() && isAsciiDigit(text[pos]))
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return std::make_pair(date, pos);
}

// Stands in for a date detector: the leftmost place in the text where a written form starts on a
// word boundary; at one place, the first form in order that reads a valid date. A whole text in
// one of the forms is the case that starts at the beginning.
std::optional<QDate> findDate(QStringView text)
{
    for (qsizetype start = 0; start < text.size(); ++start) {
        if (!text[start].isLetterOrNumber())
            continue;
        if (start > 0 && text[start - 1].isLetterOrNumber())
            continue;
        for (const char* pattern : patterns) {
            if (const auto match = matchPattern(text, start, QLatin1StringView(pattern)))
                return match->first;
        }
    }
    return std::nullopt;
}

QDate localDay(Timestamp moment)
{
    return moment.toDateTime().toLocalTime().date();
}

Timestamp startOfLocalDay(QDate date)
{
    return Timestamp::fromDateTime(date.startOfDay(Qt::LocalTime));
}

} // namespace

std::optional<Timestamp> parseDocumentDate(const QString& text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto date = findDate(trimmed);
    if (!date)
        return std::nullopt;
    const QDateTime start = date->startOfDay(Qt::LocalTime);
    if (!start.isValid())
        return std::nullopt;
    return Timestamp::fromDateTime(start);
}

QString formatDocumentDate(Timestamp date)
{
    const QDate day = localDay(date);
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

Timestamp reminderTime(Timestamp date)
{
    const QDateTime nine(localDay(date), QTime(9, 0), Qt::LocalTime);
    if (!nine.isValid() || nine.time() != QTime(9, 0))
        return date;
    return Timestamp::fromDateTime(nine);
}

std::optional<Timestamp> reminderDate(const QString& expiryText, std::optional<qint64> daysBefore)
{
    if (!daysBefore)
        return std::nullopt;
    const auto expiry = parseDocumentDate(expiryText);
    if (!expiry)
        return std::nullopt;
    // Beyond this the calendar forms no date.
    constexpr qint64 limit = 100'000'000;
    if (*daysBefore > limit || *daysBefore < -limit)
        return std::nullopt;
    const QDate day = localDay(*expiry).addDays(-*daysBefore);
    if (!day.isValid())
        return std::nullopt;
    return reminderTime(startOfLocalDay(day));
}
