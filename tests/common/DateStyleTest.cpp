/*
 * Pins the wording of dates in two forms: an abbreviated date that depends on the locale passed
 * in, and a relative phrase measured from a given "now". Both tests walk a table of cases and
 * compare exact text. The relative test switches the process to a zone with a clock change and
 * puts the old zone back at the end, because its dates are built in local time.
 */
#include "common/DateStyle.h"

#include <QScopeGuard>
#include <ctime>
#include <gtest/gtest.h>

namespace {

TEST(DateStyle, AbbreviatedDateFollowsTheLocale)
{
    struct Case
    {
        QLocale locale;
        QString date;
    };
    const Case cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Mar 31, 2026") },
        { QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("31 Mar 2026") },
        { QLocale(QLocale::German, QLocale::Germany), QStringLiteral("31. März 2026") },
        { QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("2026年3月31日") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateStyle::abbreviated(QDate(2026, 3, 31), c.locale), c.date) << c.locale.name().toStdString();
}

// In Berlin, summer time begins on 31 March 2030 at 02:00: that day has 23 hours.
TEST(DateStyle, RelativeDateNamesTheLargestCalendarUnit)
{
    // A null result means TZ was unset, which differs from set but empty; the guard needs that
    // difference to restore the exact state.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // Runs on every way out of the test, so later tests in this process see their own zone again.
    // The C library keeps the zone it has read, hence a tzset after each change of the variable.
    const auto restore = qScopeGuard([&] {
        oldZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", oldZone);
        ::tzset();
    });
    const auto at = [](int month, int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2030, month, day), QTime(hour, minute, second), Qt::LocalTime);
    };
    // Noon on the day of the change, so the same clock time a day earlier is 23 hours back, not
    // 24.
    const QDateTime now = at(3, 31, 12, 0);
    struct Case
    {
        QDateTime date;
        const char* text;
    };
    // Units are cut down, not rounded: 10:30 is 90 minutes back and gives "1 hour ago", and 1
    // January 2020 is ten years and some months back and gives "10 years ago". Months go by the
    // calendar: 28 February plus one month is 28 March, already past, so it is "last month".
    const Case cases[] = {
        { now, "now" },
        { now.addMSecs(-999), "now" },
        { now.addSecs(-1), "1 second ago" },
        { now.addSecs(-59), "59 seconds ago" },
        { now.addSecs(-5 * 60), "5 minutes ago" },
        { now.addSecs(-60), "1 minute ago" },
        { at(3, 31, 10, 30), "1 hour ago" },
        // Across the change: 23 hours of time make one calendar day; a minute less is still hours.
        { at(3, 30, 12, 0), "yesterday" },
        { at(3, 30, 12, 1), "22 hours ago" },
        { at(3, 29, 12, 0), "2 days ago" },
        { at(3, 24, 12, 0), "last week" },
        { at(3, 17, 11, 0), "2 weeks ago" },
        { at(2, 28, 12, 0), "last month" },
        { QDateTime(QDate(2029, 11, 30), QTime(12, 0), Qt::LocalTime), "4 months ago" },
        { QDateTime(QDate(2029, 3, 31), QTime(12, 0), Qt::LocalTime), "last year" },
        { QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime), "10 years ago" },
        // A date ahead, as a clock set back leaves it.
        { now.addSecs(5 * 60), "in 5 minutes" },
        { at(4, 1, 12, 0), "tomorrow" },
        { QDateTime(QDate(2032, 3, 31), QTime(12, 0), Qt::LocalTime), "in 2 years" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateStyle::relative(c.date, now), QLatin1String(c.text))
            << c.date.toString(Qt::ISODate).toStdString();
    // The instants count, whatever zone the dates are given in.
    EXPECT_EQ(DateStyle::relative(at(3, 30, 12, 0).toUTC(), now.toUTC()), QStringLiteral("yesterday"));
}

} // namespace
