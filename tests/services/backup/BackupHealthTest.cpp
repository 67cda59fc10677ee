/*
 * Tests how BackupHealth keeps the last backup, its item count and the reminder interval in the
 * settings, and how it works out from them a status, a due date and a reminder. An object from
 * makeHealth passes each due date through a callback that logs it and then schedules on the fake
 * centre, so a test can look at the date handed over and at the request that came of it. The
 * centre's permission answer arrives only when settle runs the event loop. Time zone and clock are
 * fixed by the fixture, since all dates depend on both; the last test uses a mock notification
 * server instead of the fake.
 */
#include "services/backup/BackupHealth.h"

#include "common/Clock.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakeNotificationCenter.h"
#include "support/NotificationDaemonMock.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Status = BackupHealth::Status;

// In Berlin, summer time begins on 31 March 2030 at 02:00 and ends on 27 October 2030 at 03:00.
Timestamp berlin(int year, int month, int day, int hour, int minute, int second = 0, int millisecond = 0)
{
    // Depends on the zone set in SetUp, so call it from within a test. A global initialised with
    // it would be worked out in the machine's own zone.
    return Timestamp::fromDateTime(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second, millisecond), Qt::LocalTime));
}

constexpr double hour = 3600;
constexpr double day = 24 * hour;

class BackupHealthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // Must follow the change of zone, because berlin reads it.
        Clock::setFixedNow(berlin(2030, 3, 1, 15, 0));
    }
    void TearDown() override
    {
        Clock::setFixedNow(std::nullopt);
        qputenv("TZ", m_oldZone);
        ::tzset();
    }

    // Over the test's settings, scheduling on the fake centre and logging each due date it is given.
    std::unique_ptr<BackupHealth> makeHealth()
    {
        // The callback refers to the fixture, so the object must not outlive the test.
        return std::make_unique<BackupHealth>(settings, [this](std::optional<Timestamp> dueDate) {
            scheduled.append(dueDate);
            BackupHealth::scheduleReminder(dueDate, center);
        });
    }

    // Lets the centre's permission answers arrive.
    static void settle() { QCoreApplication::processEvents(); }

    // Declared before the settings, whose file lies in it, and therefore removed only after they
    // are gone.
    QTemporaryDir dir;
    Settings settings { dir.filePath(QStringLiteral("settings.conf")) };
    FakeNotificationCenter center;
    QList<std::optional<Timestamp>> scheduled;

private:
    QByteArray m_oldZone;
};

TEST_F(BackupHealthTest, ReadsTheStoredValuesAndFallsBackWhereTheyAreNotOfTheirType)
{
    {
        const auto health = makeHealth();
        // Without a recorded backup the status is never, however late it is: there is no date from
        // which something could fall due.
        EXPECT_EQ(health->status(berlin(2040, 1, 1, 0, 0)), Status::never());
        EXPECT_EQ(health->lastBackupDate(), std::nullopt);
        EXPECT_EQ(health->lastItemCount(), 0);
        EXPECT_EQ(health->reminderDays(), 30);
        EXPECT_EQ(health->nextReminderDate(), std::nullopt);
    }

    struct Case
    {
        const char* name;
        QString date;
        QString count;
        QString days;
        std::optional<Timestamp> expectedDate;
        qint64 expectedCount;
        qint64 expectedDays;
    };
    // In winter Berlin is one hour ahead of UTC, so 14:00Z is read as 15:00. Each value falls back
    // by itself: in the last case the count of 2 stands although the date beside it is unusable,
    // and 7.5 gives the default of 30 instead of being cut to 7.
    const Case cases[] = {
        { "as written", QStringLiteral("2030-03-01T14:00:00.250Z"), QStringLiteral("12"), QStringLiteral("7"),
          berlin(2030, 3, 1, 15, 0, 0, 250), 12, 7 },
        { "reminders off", QStringLiteral("2030-03-01T14:00:00Z"), QStringLiteral("3"), QStringLiteral("0"),
          berlin(2030, 3, 1, 15, 0), 3, 0 },
        { "a number is no date", QStringLiteral("789000000"), QStringLiteral("many"), QStringLiteral("soon"),
          std::nullopt, 0, 30 },
        { "a word is no date, a fraction no day count", QStringLiteral("yesterday"), QStringLiteral("2"),
          QStringLiteral("7.5"), std::nullopt, 2, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setValue(SettingsKey::backupLastBackupDate, c.date);
        settings.setValue(SettingsKey::backupLastBackupItemCount, c.count);
        settings.setValue(SettingsKey::backupReminderDays, c.days);
        // Writes the values out so that the second Settings object reads them from the file, as a
        // new start of the program would. The callback given to BackupHealth is empty because
        // creation must not call it.
        settings.sync();
        Settings reread(settings.fileName());
        const BackupHealth health(reread, {});
        EXPECT_EQ(health.lastBackupDate(), c.expectedDate);
        EXPECT_EQ(health.lastItemCount(), c.expectedCount);
        EXPECT_EQ(health.reminderDays(), c.expectedDays);
        EXPECT_EQ(reread.value(SettingsKey::backupReminderDays).toString(), c.days) << "creation writes nothing";
    }
    EXPECT_TRUE(scheduled.isEmpty()) << "creation schedules nothing";
}

// Calendar days at the same local time of day, whichever way the clocks change in between; the
// status turns due exactly at that moment and the reminder comes at 10:00 of that day.
TEST_F(BackupHealthTest, DueAfterCalendarDaysInLocalTimeWithTheReminderAtTenOnThatDay)
{
    struct Case
    {
        const char* name;
        Timestamp last;
        qint64 days;
        Timestamp due;
        Timestamp reminder;
    };
    // In the first case the reminder comes five hours before the backup is due, in the second half
    // an hour after, as it goes by the day alone. The third adds 62.5 milliseconds, which
    // QDateTime cannot hold as it counts whole milliseconds; the due date must still keep it in
    // full.
    const Case cases[] = {
        { "into summer time", berlin(2030, 3, 1, 15, 0), 30, berlin(2030, 3, 31, 15, 0), berlin(2030, 3, 31, 10, 0) },
        { "out of summer time", berlin(2030, 10, 1, 9, 30), 30, berlin(2030, 10, 31, 9, 30),
          berlin(2030, 10, 31, 10, 0) },
        { "a fraction of a second", berlin(2030, 3, 1, 15, 0).addingSeconds(0.0625), 7,
          berlin(2030, 3, 8, 15, 0).addingSeconds(0.0625), berlin(2030, 3, 8, 10, 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock moves to the time of the backup, so that the reminder lies ahead and is not
        // left out as already past.
        Clock::setFixedNow(c.last);
        settings.setValue(SettingsKey::backupReminderDays, c.days);
        const auto health = makeHealth();
        health->recordBackup(42, c.last);
        settle();

        EXPECT_EQ(health->nextReminderDate(), c.due);
        // One millisecond before the due date the backup is still current; at the due date itself
        // it no longer is.
        EXPECT_EQ(health->status(c.due.addingSeconds(-0.001)), Status::current(c.last));
        EXPECT_EQ(health->status(c.due), Status::due(c.last));
        EXPECT_EQ(health->status(c.due.addingSeconds(400 * day)), Status::due(c.last));
        EXPECT_EQ(scheduled.last(), c.due);
        // The centre is not emptied between the cases, so a single request shows that the new
        // reminder took the place of the old one.
        ASSERT_EQ(center.pending.size(), 1);
        EXPECT_EQ(center.pending.first().identifier, QStringLiteral("backup-reminder"));
        EXPECT_EQ(center.pending.first().fireDate, c.reminder);
    }
    // Confirms that the first case does cross a clock change: the 30 days are 719 hours long, one
    // fewer than 720. Adding a fixed number of seconds would have ended at 16:00.
    EXPECT_EQ(berlin(2030, 3, 31, 15, 0).secondsSince(berlin(2030, 3, 1, 15, 0)), 30 * day - hour);
    EXPECT_EQ(center.requestedOptions.last(), NotificationCenter::alert | NotificationCenter::sound);
    const NotificationRequest& request = center.pending.first();
    EXPECT_EQ(request.content.title, QStringLiteral("Time to back up Moravelle"));
    EXPECT_EQ(request.content.body,
              QStringLiteral("Save a new backup so you can restore your vault on this computer or on iPhone."));
    EXPECT_TRUE(request.content.playsSound);
}

TEST_F(BackupHealthTest, RecordingStoresTheBackupAndReplacesThePendingReminder)
{
    auto health = makeHealth();
    QSignalSpy dates(health.get(), &BackupHealth::lastBackupDateChanged);
    QSignalSpy counts(health.get(), &BackupHealth::lastItemCountChanged);
    health->recordBackup(42, berlin(2030, 3, 1, 15, 0));
    settle();
    Clock::setFixedNow(berlin(2030, 3, 10, 8, 0));
    health->recordBackup(42, berlin(2030, 3, 10, 8, 0));
    settle();

    EXPECT_EQ(dates.count(), 2);
    EXPECT_EQ(counts.count(), 1) << "an equal count is no change";
    ASSERT_EQ(center.pending.size(), 1);
    // Thirty days from 10 March: 21 to the end of the month and 9 more make 9 April.
    EXPECT_EQ(center.pending.first().fireDate, berlin(2030, 4, 9, 10, 0));

    settings.sync();
    Settings reread(settings.fileName());
    const BackupHealth later(reread, {});
    EXPECT_EQ(later.lastBackupDate(), berlin(2030, 3, 10, 8, 0));
    EXPECT_EQ(later.lastItemCount(), 42);
    EXPECT_EQ(later.status(berlin(2030, 4, 9, 8, 0)), Status::due(berlin(2030, 3, 10, 8, 0)));
}

// With reminders off (or a day count past what the calendar holds) a recorded backup stays current
// for ever and no reminder is left; switching them back on with an old backup makes it due at once,
// without a reminder for a 10:00 that has passed.
TEST_F(BackupHealthTest, RemindersOffKeepEveryBackupCurrentAndLeaveNoReminder)
{
    // The last value fits the integer but no calendar date, so adding it has to end in no due date
    // instead of a wrong one.
    for (const qint64 days : { qint64(0), qint64(-7), qint64(400'000'000'000) }) {
        SCOPED_TRACE(days);
        settings.setValue(SettingsKey::backupReminderDays, days);
        auto health = makeHealth();
        // Planted so that there is something to remove; an empty list at the end would otherwise
        // prove nothing.
        center.add(NotificationRequest { BackupHealth::reminderIdentifier, {}, berlin(2030, 3, 5, 10, 0) });
        health->recordBackup(5, berlin(2030, 3, 1, 15, 0));
        settle();
        EXPECT_EQ(health->nextReminderDate(), std::nullopt);
        EXPECT_EQ(health->status(berlin(2130, 1, 1, 0, 0)), Status::current(berlin(2030, 3, 1, 15, 0)));
        EXPECT_EQ(scheduled.last(), std::nullopt);
        EXPECT_TRUE(center.pending.isEmpty());
    }

    // The backup of 1 March recorded in the loop is still in the settings, and the new object
    // picks it up. The due date, 31 March, is already past on 10 April, yet it is still handed to
    // the callback; it is scheduleReminder that adds no request for it.
    settings.setValue(SettingsKey::backupReminderDays, 0);
    auto health = makeHealth();
    Clock::setFixedNow(berlin(2030, 4, 10, 12, 0));
    health->setReminderDays(30);
    settle();
    EXPECT_EQ(health->status(Clock::now()), Status::due(berlin(2030, 3, 1, 15, 0)));
    EXPECT_EQ(scheduled.last(), berlin(2030, 3, 31, 15, 0));
    EXPECT_TRUE(center.pending.isEmpty());
}

TEST_F(BackupHealthTest, SettingTheSameDaysStillStoresAndReschedulesWithoutAChange)
{
    auto health = makeHealth();
    health->recordBackup(1, berlin(2030, 3, 1, 15, 0));
    settle();
    // Cleared so that the one request found later can only come from setReminderDays.
    center.pending.clear();
    scheduled.clear();
    QSignalSpy changes(health.get(), &BackupHealth::reminderDaysChanged);
    // The 30 days are so far only the default. Setting the same number has to write it down all
    // the same, although no change is signalled.
    ASSERT_FALSE(settings.contains(SettingsKey::backupReminderDays));

    health->setReminderDays(30);
    settle();
    EXPECT_EQ(settings.value(SettingsKey::backupReminderDays).toLongLong(), 30);
    EXPECT_EQ(scheduled, (QList<std::optional<Timestamp>> { berlin(2030, 3, 31, 15, 0) }));
    ASSERT_EQ(center.pending.size(), 1);
    EXPECT_EQ(changes.count(), 0);

    health->setReminderDays(7);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(health->reminderDays(), 7);
}

TEST_F(BackupHealthTest, WithNotificationsDeniedTheBackupIsStillRecorded)
{
    center.grants = false;
    auto health = makeHealth();
    health->recordBackup(9, berlin(2030, 3, 1, 15, 0));
    settle();
    EXPECT_EQ(settings.value(SettingsKey::backupLastBackupItemCount).toLongLong(), 9);
    EXPECT_TRUE(settings.contains(SettingsKey::backupLastBackupDate));
    EXPECT_EQ(health->status(Clock::now()), Status::current(berlin(2030, 3, 1, 15, 0)));
    // Permission was asked for once, so the empty list comes from the refusal and not from a
    // reminder that was never tried.
    EXPECT_EQ(center.requestedOptions.size(), 1);
    EXPECT_TRUE(center.pending.isEmpty());
}

// Reminders switched off while the permission answer for the previous schedule is on its way: the
// late answer must not bring the reminder back.
TEST_F(BackupHealthTest, AnAnswerArrivingAfterALaterScheduleAddsNothing)
{
    auto health = makeHealth();
    // There is deliberately no settle between these two calls: the answer to the first schedule is
    // still outstanding when the second one cancels it.
    health->recordBackup(1, berlin(2030, 3, 1, 15, 0));
    health->setReminderDays(0);
    settle();
    EXPECT_TRUE(center.pending.isEmpty());

    // Now two answers are outstanding. Only the later schedule may count, which gives 31 March and
    // not 8 March from the seven days.
    health->setReminderDays(7);
    health->setReminderDays(30);
    settle();
    ASSERT_EQ(center.pending.size(), 1);
    EXPECT_EQ(center.pending.first().fireDate, berlin(2030, 3, 31, 10, 0));
}

// On the desktop's notification server: the reminder is kept across a restart, and one that fell
// due while the program was closed is shown at the next start with its text.
TEST_F(BackupHealthTest, AReminderDueWhileClosedIsShownAtTheNextStart)
{
    if (const QString missing = NotificationDaemonMock::missingTool(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    NotificationDaemonMock daemon;
    const QString error = daemon.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QString store = dir.filePath(QStringLiteral("pending.json"));
    {
        // The end of this block stands for the program closing: both objects go, and only the
        // settings and the store file remain. The server is declared first because the callback in
        // health refers to it.
        FreedesktopNotificationCenter server(daemon.connection(), store, BackupHealth::pendingReminderContent);
        BackupHealth health(settings,
                            [&server](std::optional<Timestamp> due) { BackupHealth::scheduleReminder(due, server); });
        health.recordBackup(12, berlin(2030, 3, 1, 15, 0));
        // The request is not there as soon as the backup is recorded, so the test waits for it
        // while events are processed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.pendingRequestIdentifiers().isEmpty(); }));
        EXPECT_EQ(server.pendingRequestIdentifiers(), QStringList { QStringLiteral("backup-reminder") });
    }

    // Past the reminder of 31 March at 10:00, so the new server finds it overdue in the store. No
    // BackupHealth is created this time; the server gets the text from pendingReminderContent.
    Clock::setFixedNow(berlin(2030, 4, 2, 9, 0));
    FreedesktopNotificationCenter server(daemon.connection(), store, BackupHealth::pendingReminderContent);
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));
    const auto shown = daemon.calls(QStringLiteral("Notify"));
    ASSERT_EQ(shown.size(), 1);
    // Counted from 0, arguments 3 and 4 of the desktop Notify call are the summary and the body.
    EXPECT_EQ(shown.first().arguments.value(3).toString(), BackupHealth::reminderContent().title);
    EXPECT_EQ(shown.first().arguments.value(4).toString(), BackupHealth::reminderContent().body);
    // Once shown, the reminder must leave the list, or the next start would show it again.
    EXPECT_TRUE(server.pendingRequestIdentifiers().isEmpty());
}

} // namespace
