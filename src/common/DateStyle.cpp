/*
 * Puts dates into words in two independent ways. The abbreviated form cuts the locale's long
 * format into tokens, drops the weekday and joins the rest again. The relative form measures whole
 * years, months and days from the earlier date to the later, splits what remains into smaller
 * units, and words only the largest unit that is not zero.
 */
#include "common/DateStyle.h"

#include <QCoreApplication>
#include <QList>
#include <algorithm>
#include <limits>

namespace {

// The text is kept verbatim, quotes included, so joining all tokens gives the original format
// back.
struct FormatToken
{
    QString text;
    bool isField; // a run of one pattern letter, such as "dddd" or "MMM"; otherwise literal text
};

// Splits a QLocale date format into its fields and the literal text between them.
QList<FormatToken> formatTokens(const QString& format)
{
    QList<FormatToken> tokens;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        qsizetype end = i + 1;
        if (c == u'\'') {
            // Quoted text up to the closing quote; a doubled quote stands for one.
            while (end < format.size()) {
                // A quote closes the text only when no second quote follows. In 'o''clock' the
                // middle pair is stepped over as one; text that is never closed runs to the end of
                // the format.
                if (format[end] == u'\'' && (end + 1 >= format.size() || format[end + 1] != u'\'')) {
                    ++end;
                    break;
                }
                end += format[end] == u'\'' ? 2 : 1;
            }
            tokens.append({ format.mid(i, end - i), false });
        } else if (c.isLetter() && c.unicode() < 128) {
            while (end < format.size() && format[end] == c)
                ++end;
            tokens.append({ format.mid(i, end - i), true });
        } else {
            // Letters outside ASCII are literal text, so "yyyy年M月" becomes "yyyy", "年", "M" and
            // "月".
            while (end < format.size() && format[end] != u'\''
                   && !(format[end].isLetter() && format[end].unicode() < 128))
                ++end;
            tokens.append({ format.mid(i, end - i), false });
        }
        i = end;
    }
    return tokens;
}

// Text that only separates fields (", " or " "), which goes with a field that is left out.
bool isSeparator(const FormatToken& token)
{
    // Quoted text counts as words to keep, even if it holds nothing but a comma.
    if (token.isField || token.text.startsWith(u'\''))
        return false;
    for (const QChar c : token.text) {
        if (!c.isSpace() && c != u',' && c != u'\u060C')
            return false;
    }
    return true;
}

// The count fills in %n and lets the translation pick its plural form.
QString tr(const char* text, int count)
{
    return QCoreApplication::translate("DateStyle", text, nullptr, count);
}

// The largest whole steps of `add` from `from` that stay at or before `to`, with the date reached.
template<typename Add> std::pair<qint64, QDateTime> wholeSteps(const QDateTime& from, const QDateTime& to, Add add)
{
    // Needs `from` at or before `to`. For a span of 5 steps, strides 1 and 2 reach 3, stride 4
    // overshoots, stride 2 reaches 5, and then 4, 2 and 1 fail, which ends the loop. If no step
    // fits, the result is 0 and `from` itself.
    qint64 steps = 0;
    QDateTime reached = from;
    // Doubling, then halving: a span of centuries takes a few dozen steps, not thousands.
    for (qint64 stride = 1; stride > 0;) {
        // Counted from `from` each time, not from the last date reached, so that short months do
        // not shift the day: 31 January plus two months is 31 March, while going by way of 28
        // February would give 28 March.
        const QDateTime next = add(from, steps + stride);
        if (next.isValid() && next <= to) {
            steps += stride;
            reached = next;
            stride *= 2;
        } else {
            stride /= 2;
        }
    }
    return { steps, reached };
}

enum class Unit
{
    year,
    month,
    week,
    day,
    hour,
    minute,
    second,
};

QString past(Unit unit, int n)
{
    switch (unit) {
    case Unit::year:
        return n == 1 ? tr("last year", n) : tr("%n years ago", n);
    case Unit::month:
        return n == 1 ? tr("last month", n) : tr("%n months ago", n);
    case Unit::week:
        return n == 1 ? tr("last week", n) : tr("%n weeks ago", n);
    // A day here is a whole day elapsed, not a calendar date: 25 hours ago is "yesterday", but 23
    // hours ago stays in hours even if midnight lies between.
    case Unit::day:
        return n == 1 ? tr("yesterday", n) : tr("%n days ago", n);
    case Unit::hour:
        return n == 1 ? tr("1 hour ago", n) : tr("%n hours ago", n);
    case Unit::minute:
        return n == 1 ? tr("1 minute ago", n) : tr("%n minutes ago", n);
    case Unit::second:
        break;
    }
    return n == 1 ? tr("1 second ago", n) : tr("%n seconds ago", n);
}

QString future(Unit unit, int n)
{
    switch (unit) {
    case Unit::year:
        return n == 1 ? tr("next year", n) : tr("in %n years", n);
    case Unit::month:
        return n == 1 ? tr("next month", n) : tr("in %n months", n);
    case Unit::week:
        return n == 1 ? tr("next week", n) : tr("in %n weeks", n);
    case Unit::day:
        return n == 1 ? tr("tomorrow", n) : tr("in %n days", n);
    case Unit::hour:
        return n == 1 ? tr("in 1 hour", n) : tr("in %n hours", n);
    case Unit::minute:
        return n == 1 ? tr("in 1 minute", n) : tr("in %n minutes", n);
    case Unit::second:
        break;
    }
    return n == 1 ? tr("in 1 second", n) : tr("in %n seconds", n);
}

} // namespace

namespace DateStyle {

// With "dddd, MMMM d, yyyy" the weekday and the ", " after it go and the month shrinks, which
// leaves "MMM d, yyyy".
QString abbreviatedFormat(const QLocale& locale)
{
    QList<FormatToken> tokens = formatTokens(locale.dateFormat(QLocale::LongFormat));
    for (qsizetype i = 0; i < tokens.size();) {
        FormatToken& token = tokens[i];
        // Tokens are never empty, so front() is valid. "d" and "dd" are the day's number; from
        // three letters on it is the weekday's name.
        const bool isWeekday = token.isField && token.text.front() == u'd' && token.text.size() >= 3;
        if (!isWeekday) {
            if (token.isField && token.text.front() == u'M' && token.text.size() == 4)
                token.text = QStringLiteral("MMM");
            else if (token.isField && token.text.front() == u'y' && token.text.size() == 2)
                token.text = QStringLiteral("yyyy");
            ++i;
            continue;
        }
        // The weekday goes with the separator after it, or before it when it comes last.
        tokens.removeAt(i);
        // After the removal, `i` already points at the following token. Only one separator goes,
        // so the fields left on either side keep the other between them.
        if (i < tokens.size() && isSeparator(tokens[i]))
            tokens.removeAt(i);
        else if (i > 0 && isSeparator(tokens[i - 1]))
            tokens.removeAt(--i);
    }
    QString format;
    for (const FormatToken& token : tokens)
        format += token.text;
    format = format.trimmed();
    // A long format made of nothing but a weekday would end up empty here.
    return format.isEmpty() ? locale.dateFormat(QLocale::ShortFormat) : format;
}

QString abbreviated(const QDate& date, const QLocale& locale)
{
    return locale.toString(date, abbreviatedFormat(locale));
}

QString relative(const QDateTime& date, const QDateTime& now)
{
    // The dates are put in order because wholeSteps() only counts forwards; `ahead` keeps the
    // direction for the wording.
    const bool ahead = date > now;
    const QDateTime from = (ahead ? now : date).toLocalTime();
    const QDateTime to = (ahead ? date : now).toLocalTime();
    auto [years, afterYears] = wholeSteps(from, to, [](const QDateTime& d, qint64 n) { return d.addYears(int(n)); });
    auto [months, afterMonths]
        = wholeSteps(afterYears, to, [](const QDateTime& d, qint64 n) { return d.addMonths(int(n)); });
    auto [days, afterDays] = wholeSteps(afterMonths, to, [](const QDateTime& d, qint64 n) { return d.addDays(n); });
    const qint64 seconds = afterDays.secsTo(to);
    // The units split one span: 17 days and 5 hours after the last whole month give 2 weeks, 3
    // days and 5 hours, worded as "2 weeks ago".
    const std::pair<Unit, qint64> units[] = {
        { Unit::year, years },          { Unit::month, months },        { Unit::week, days / 7 },
        { Unit::day, days % 7 },        { Unit::hour, seconds / 3600 }, { Unit::minute, seconds % 3600 / 60 },
        { Unit::second, seconds % 60 },
    };
    // Runs from the largest unit down and drops the rest without rounding, so a year and eleven
    // months ago is still "last year".
    for (const auto& [unit, count] : units) {
        if (count == 0)
            continue;
        const int n = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
        return ahead ? future(unit, n) : past(unit, n);
    }
    // Reached when the dates are equal or less than a second apart.
    return QCoreApplication::translate("DateStyle", "now");
}

} // namespace DateStyle
