/*
 * Follows a document reminder from its identifier and text through scheduling and removal to a
 * notification server. The bookkeeping tests use a fake center whose pending and delivered lists
 * can be read directly. The last test runs the real freedesktop center against a mock daemon and
 * moves a fixed clock past the due time. Scheduling and removal meet only through the identifier,
 * so both must be given the same string.
 */
#include "vault/records/DocumentReminders.h"

#include "common/Clock.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "support/FakeNotificationCenter.h"
#include "support/NotificationDaemonMock.h"

#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>

namespace {

const QString title = QStringLiteral("Moravelle Reminder");
const QString body = QStringLiteral("Open Moravelle to view this private reminder.");
const QUuid documentId = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
// The prefix has 18 characters and the id 36, which makes the 54 checked below. The id is in upper
// case and without braces, unlike the text it is parsed from above.
const QString identifier = QStringLiteral("document-reminder-0F8FAD5B-D9CB-469F-A165-70867728950E");

// The zone is applied when this is called, so it must run after SetUp() has pinned Berlin, not in
// a constant at file level.
Timestamp local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime));
}

class DocumentRemindersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
    }
    void TearDown() override
    {
        // Both settings outlive a test. The center is a member of the fixture, so a pointer left
        // behind would dangle once the fixture is destroyed.
        NotificationCenter::setCurrent(nullptr);
        Clock::setFixedNow(std::nullopt);
    }

    FakeNotificationCenter center;
};

TEST_F(DocumentRemindersTest, IdentifierAndContentNameNothingOfTheDocument)
{
    EXPECT_EQ(documentReminderIdentifier(documentId), identifier);
    EXPECT_EQ(identifier.size(), 54);
    EXPECT_EQ(makeReminderContent(), (NotificationContent { title, body, true }));
    EXPECT_EQ(documentReminderContent(identifier), makeReminderContent());
    // An identifier of another kind gets no content, so the generic document text is not given to
    // foreign notifications.
    EXPECT_EQ(documentReminderContent(QStringLiteral("backup-reminder")), std::nullopt);
}

TEST_F(DocumentRemindersTest, SchedulingTwiceLeavesOneRequestAtTheWholeMinute)
{
    NotificationCenter::setCurrent(&center);
    // No center is passed in these calls, so they go to the one set as current above.
    scheduleDocumentReminder(local(2030, 1, 1, 9, 0), identifier);
    scheduleDocumentReminder(local(2029, 12, 1, 9, 0, 42), identifier);
    scheduleDocumentReminder(local(2030, 1, 1, 9, 0), QStringLiteral("document-reminder-other"));

    // Three calls leave two requests, because the second replaces the first even though its date
    // is earlier.
    ASSERT_EQ(center.pending.size(), 2);
    const NotificationRequest& request = center.pending.first();
    EXPECT_EQ(request.identifier, identifier);
    // The 42 seconds are cut off, not rounded up.
    EXPECT_EQ(request.fireDate, local(2029, 12, 1, 9, 0));
    EXPECT_EQ(request.content, makeReminderContent());
}

TEST_F(DocumentRemindersTest, RemovalTakesPendingAndDeliveredOfThatDocumentOnly)
{
    scheduleDocumentReminder(local(2030, 1, 1, 9, 0), identifier, center);
    // Delivering the first request and then scheduling the same identifier again makes removal
    // deal with both lists.
    center.deliver(identifier);
    scheduleDocumentReminder(local(2031, 1, 1, 9, 0), identifier, center);
    scheduleDocumentReminder(local(2030, 1, 1, 9, 0), QStringLiteral("document-reminder-other"), center);

    removeDocumentReminder(identifier, center);
    EXPECT_EQ(center.pendingRequestIdentifiers(), QStringList { QStringLiteral("document-reminder-other") });
    EXPECT_TRUE(center.delivered.isEmpty());
}

// The whole path on a notification server: scheduled at 09:00 local, shown with the generic text
// exactly, then closed by removal.
TEST_F(DocumentRemindersTest, ReminderReachesTheNotificationServer)
{
    // Without the tool the mock needs, the test is skipped rather than failed.
    if (const QString missing = NotificationDaemonMock::missingTool(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    NotificationDaemonMock daemon;
    const QString error = daemon.start();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QTemporaryDir dir;
    FreedesktopNotificationCenter server(daemon.connection(), dir.filePath(QStringLiteral("pending.json")),
                                         documentReminderContent);

    Clock::setFixedNow(local(2030, 1, 1, 8, 0));
    // The 30 seconds are dropped, so the request is already due at 09:00:00 below. Kept as given,
    // it would not be.
    scheduleDocumentReminder(local(2030, 1, 1, 9, 0, 30), identifier, server);
    Clock::setFixedNow(local(2030, 1, 1, 8, 59, 59));
    server.deliverDueRequests();
    Clock::setFixedNow(local(2030, 1, 1, 9, 0));
    server.deliverDueRequests();

    // The call reaches the daemon over the bus, so it has to be waited for before it can be
    // counted.
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("Notify"), 1));
    const auto shown = daemon.calls(QStringLiteral("Notify"));
    ASSERT_EQ(shown.size(), 1);
    // In a Notify call argument 3 is the summary and argument 4 the body. value() gives an empty
    // variant if the call had fewer arguments, which fails the comparison instead of crashing.
    EXPECT_EQ(shown.first().arguments.value(3).toString(), title);
    EXPECT_EQ(shown.first().arguments.value(4).toString(), body);

    // The server's answer to Notify carries the id that CloseNotification needs. Waiting runs the
    // event loop, so the answer can arrive before removal asks for the close.
    QTest::qWait(100);
    removeDocumentReminder(identifier, server);
    ASSERT_TRUE(daemon.waitForCalls(QStringLiteral("CloseNotification"), 1));
}

} // namespace
