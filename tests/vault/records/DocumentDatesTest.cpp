/*
 * Checks the functions that write a document's date, read one out of free text and work out when
 * its reminder fires, all of which depend on the local time zone. The fixture pins that zone
 * through the TZ variable and puts the old setting back afterwards. Expected moments are built in
 * UTC, so an error in the zone offset shows up as a wrong hour or a wrong day. Two tests pin
 * another zone halfway or at the start, which works because the zone is looked up again after each
 * pin.
 */
#include "vault/records/DocumentDates.h"

#include <QDateTime>
#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Pins the process's time zone for one test.
class DocumentDatesTest : public ::testing::Test
{
protected:
    // Changing the variable is not enough: the C library keeps the zone it last read until tzset()
    // makes it read TZ again.
    void pin(const char* zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    void SetUp() override
    {
        // Both reads must come before pin() overwrites TZ. qgetenv() gives an empty array for an
        // unset variable as well as for an empty one, so the flag is what tells them apart.
        m_old = qgetenv("TZ");
        m_hadTZ = qEnvironmentVariableIsSet("TZ");
        pin("Europe/Berlin");
    }
    void TearDown() override
    {
        // Restoring an unset TZ as an empty one would change the zone, since an empty TZ means UTC
        // to the C library rather than the system's zone.
        if (m_hadTZ)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

    static Timestamp utc(int y, int m, int d, int h = 0, int min = 0)
    {
        return Timestamp::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC));
    }

private:
    QByteArray m_old;
    bool m_hadTZ = false;
};

TEST_F(DocumentDatesTest, FormatsTheLocalDayWithAsciiDigits)
{
    // Berlin is UTC+1 in March: 23:30 UTC on the 4th is already the 5th there.
    for (const Timestamp moment : { utc(2031, 3, 4, 23, 0), utc(2031, 3, 5, 12), utc(2031, 3, 5, 22, 59) })
        EXPECT_EQ(formatDocumentDate(moment), QStringLiteral("2031-03-05"));
    // One minute after the last moment above: 22:59 UTC is 23:59 in Berlin, 23:00 UTC is 00:00 on
    // the 6th.
    EXPECT_EQ(formatDocumentDate(utc(2031, 3, 5, 23, 0)), QStringLiteral("2031-03-06"));
    // Years below 1000 are padded to four digits.
    EXPECT_EQ(formatDocumentDate(utc(987, 7, 9, 12)), QStringLiteral("0987-07-09"));

    pin("America/Los_Angeles");
    // Los Angeles is at UTC-8 on this day, so 07:00 UTC is still 23:00 on the 4th.
    EXPECT_EQ(formatDocumentDate(utc(2031, 3, 5, 7, 0)), QStringLiteral("2031-03-04"));
}

TEST_F(DocumentDatesTest, ReadsTheFirstDateInTheWrittenForms)
{
    // The rows fix which reading wins. 12/31/2030 has no month 31, so it is read month first,
    // while 31/02/2030 fails both ways. Of two dates the first in the text counts, even if the
    // second is the expiry. A date must stand alone: 131/01/2030 and 31/01/20301 give nothing
    // instead of a shorter match inside the digits.
    struct
    {
        const char* text;
        const char* day; // nullptr: no date
    } cases[] = {
        { "31/01/2030", "2030-01-31" },
        { "01/02/2030", "2030-02-01" }, // day first wins
        { "12/31/2030", "2030-12-31" }, // month first where day first gives no date
        { "2030-01-31", "2030-01-31" },
        { "31.01.2030", "2030-01-31" },
        { "31-01-2030", "2030-01-31" },
        { "5/3/2031", "2031-03-05" },
        { "5 Mar 2031", "2031-03-05" },
        { "5 march 2031", "2031-03-05" },
        { "Mar 5, 2031", "2031-03-05" },
        { "September 30, 2029", "2029-09-30" },
        { "  \n31/01/2030\t ", "2030-01-31" },
        { "Date of expiry: 31.01.2030 (Berlin)", "2030-01-31" },
        { "issued 01.01.2020 expires 01.01.2030", "2020-01-01" },
        { "2030-01-31T08:00:00Z", "2030-01-31" },
        { "2028-02-29", "2028-02-29" },
        { "2030-02-29", nullptr },
        { "31/02/2030", nullptr },
        { "131/01/2030", nullptr },
        { "31/01/20301", nullptr },
        { "31/01/30", nullptr },
        { "Marchy 5, 2031", nullptr },
        { "", nullptr },
        { "   ", nullptr },
        { "no date here", nullptr },
    };
    for (const auto& c : cases) {
        const auto date = parseDocumentDate(QString::fromUtf8(c.text));
        if (!c.day) {
            EXPECT_FALSE(date.has_value()) << c.text;
            continue;
        }
        // The lines below dereference the date, so a missing one ends the test here instead of
        // going on to the next row.
        ASSERT_TRUE(date.has_value()) << c.text;
        EXPECT_EQ(formatDocumentDate(*date), QString::fromLatin1(c.day)) << c.text;
        // A date read as midnight UTC would show 01:00 or 02:00 here.
        EXPECT_EQ(date->toDateTime().toLocalTime().time(), QTime(0, 0)) << "start of the day: " << c.text;
    }
}

TEST_F(DocumentDatesTest, DayWithoutMidnightStartsAtItsFirstHour)
{
    // Santiago moves its clocks from 24:00 to 01:00 on 8 September 2030.
    pin("America/Santiago");
    // Midnight does not exist on this day. Its first hour is 01:00 at UTC-3, which is 04:00 UTC.
    const auto start = parseDocumentDate(QStringLiteral("2030-09-08"));
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->toDateTime(), QDateTime(QDate(2030, 9, 8), QTime(4, 0), Qt::UTC));
    EXPECT_EQ(formatDocumentDate(*start), QStringLiteral("2030-09-08"));
}

TEST_F(DocumentDatesTest, ReminderFiresAtNineCalendarDaysBeforeExpiry)
{
    // The days are taken off the calendar date and 09:00 local is applied afterwards. Taking 7
    // times 24 hours from 09:00 on 5 April 2030 would land at 08:00 on 29 March, because the
    // clocks go forward in between.
    struct
    {
        const char* expiry;
        // An absent count means no reminder. The two extreme values must also give none, without
        // overflowing the date arithmetic.
        std::optional<qint64> days;
        std::optional<Timestamp> expected; // UTC; Berlin is UTC+1 in winter, UTC+2 in summer
    } cases[] = {
        { "2030-01-31", 30, utc(2030, 1, 1, 8) }, // 30 days, not a calendar month
        { "2030-01-31", 7, utc(2030, 1, 24, 8) },
        { "2030-01-31", 180, utc(2029, 8, 4, 7) }, // summer time
        { "2030-03-31", 30, utc(2030, 3, 1, 8) }, // month end
        { "2028-03-07", 7, utc(2028, 2, 29, 8) }, // leap day
        { "2031-01-05", 7, utc(2030, 12, 29, 8) }, // across the year
        { "2030-04-05", 7, utc(2030, 3, 29, 8) }, // across the spring change: still 09:00 local
        { "2030-04-01", 7, utc(2030, 3, 25, 8) },
        { "2030-10-30", 7, utc(2030, 10, 23, 7) }, // across the autumn change
        { "2030-03-31", 0, utc(2030, 3, 31, 7) }, // the day of the change itself
        { "31/01/2030", 7, utc(2030, 1, 24, 8) },
        { "2030-01-31", std::nullopt, std::nullopt },
        { "", 7, std::nullopt },
        { "not a date", 7, std::nullopt },
        { "2030-01-31", std::numeric_limits<qint64>::max(), std::nullopt },
        { "2030-01-31", std::numeric_limits<qint64>::min(), std::nullopt },
    };
    for (const auto& c : cases) {
        const auto fire = reminderDate(QString::fromLatin1(c.expiry), c.days);
        // Presence is compared on its own, so a row that expects nothing is still checked and
        // neither side is dereferenced while empty.
        EXPECT_EQ(fire.has_value(), c.expected.has_value()) << c.expiry;
        if (fire && c.expected) {
            EXPECT_EQ(fire->toDateTime(), c.expected->toDateTime()) << c.expiry << " " << *c.days;
        }
    }
}

TEST_F(DocumentDatesTest, ReminderTimeKeepsTheLocalDay)
{
    // 22:30 UTC is 23:30 on the 31st in Berlin, so the result lies before the moment passed in. An
    // hour later it is 00:30 on 1 February, and the reminder moves to that day.
    EXPECT_EQ(reminderTime(utc(2030, 1, 31, 22, 30)).toDateTime(), utc(2030, 1, 31, 8).toDateTime());
    EXPECT_EQ(reminderTime(utc(2030, 1, 31, 23, 30)).toDateTime(), utc(2030, 2, 1, 8).toDateTime());
}

} // namespace
