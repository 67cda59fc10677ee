/*
 * Drives the notification centre over D-Bus against a mock daemon that records the calls it gets,
 * with the clock pinned and the pending requests stored in a temporary folder. A test adds
 * requests, moves the clock, asks for due ones to be delivered and then compares the daemon's
 * recorded calls with what is still pending. Building another centre on the same store file plays
 * the part of a program restart. The daemon answers asynchronously, so tests wait for expected
 * calls and pause briefly before claiming that no further one came.
 */
#include "platform/notifications/FreedesktopNotificationCenter.h"

#include "common/Clock.h"
#include "support/NotificationDaemonMock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString notify = QStringLiteral("Notify");
const QString closeNotification = QStringLiteral("CloseNotification");

const NotificationContent generic { QStringLiteral("Title"), QStringLiteral("Body"), true };

// The C library keeps the zone it last read, so changing TZ needs tzset to take effect. Both act
// on the whole process.
void setTimeZone(const char* zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

// The wall-clock time is read in the zone set at the moment of the call: 9:00 on 1 January is
// 08:00 UTC under Berlin but 14:00 UTC under New York. Calls therefore depend on their order
// relative to setTimeZone.
Timestamp local(int year, int month, int day, int hour, int minute, int second = 0)
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime));
}

class FreedesktopNotificationCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, while TearDown still runs and then
        // resets an empty pointer, which is harmless.
        if (const QString missing = NotificationDaemonMock::missingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        const QString error = daemon.start();
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // The zone comes first because local() on the next line depends on it.
        setTimeZone("Europe/Berlin");
        Clock::setFixedNow(local(2030, 1, 1, 8, 0));
    }

    void TearDown() override
    {
        // The centre goes before the clock returns to real time, so no living centre sees that
        // jump.
        center.reset();
        Clock::setFixedNow(std::nullopt);
    }

    // An empty resolver suits tests that add their requests themselves; content is looked up
    // through it for requests that come from the store.
    std::unique_ptr<FreedesktopNotificationCenter> makeCenter(FreedesktopNotificationCenter::ContentResolver resolver
                                                              = {})
    {
        return std::make_unique<FreedesktopNotificationCenter>(daemon.connection(), storePath(), std::move(resolver));
    }

    QString storePath() const { return dir.filePath(QStringLiteral("PendingNotifications.json")); }

    // A missing file reads as empty, the same as an empty one.
    QByteArray storedFile() const
    {
        QFile file(storePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static NotificationRequest request(const QString& identifier, Timestamp fireDate)
    {
        return NotificationRequest { identifier, generic, fireDate };
    }

    QTemporaryDir dir;
    NotificationDaemonMock daemon;
    // Declared last so that it is destroyed first, while the daemon and the store's folder still
    // exist.
    std::unique_ptr<FreedesktopNotificationCenter> center;
};

TEST_F(FreedesktopNotificationCenterTest, ShowsARequestAtItsMomentOnTheWallClock)
{
    center = makeCenter();
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 9, 0)));
    EXPECT_EQ(center->pendingRequestIdentifiers(), QStringList { QStringLiteral("a") });

    // One second early nothing may be shown. At 9:00 the first call delivers, and the repeated
    // call must not show the request again.
    Clock::setFixedNow(local(2030, 1, 1, 8, 59, 59));
    center->deliverDueRequests();
    Clock::setFixedNow(local(2030, 1, 1, 9, 0));
    center->deliverDueRequests();
    center->deliverDueRequests();

    ASSERT_TRUE(daemon.waitForCalls(notify, 1));
    // Leaves time for a wrongly repeated call to arrive before the count is compared with exactly
    // one.
    QTest::qWait(100);
    const auto calls = daemon.calls(notify);
    ASSERT_EQ(calls.size(), 1);
    const QVariantList& args = calls.first().arguments;
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Moravelle"));
    EXPECT_EQ(args[3].toString(), QStringLiteral("Title"));
    EXPECT_EQ(args[4].toString(), QStringLiteral("Body"));
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());
}

TEST_F(FreedesktopNotificationCenterTest, ShortRealTimerFiresWithoutAnyCall)
{
    // A pinned clock would never reach the moment, so this test uses real time and leaves delivery
    // to the centre's own timer, without calling deliverDueRequests.
    Clock::setFixedNow(std::nullopt);
    center = makeCenter();
    center->add(request(QStringLiteral("soon"), Clock::now().addingSeconds(0.4)));
    EXPECT_TRUE(daemon.calls(notify).isEmpty());
    ASSERT_TRUE(daemon.waitForCalls(notify, 1));
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());
}

TEST_F(FreedesktopNotificationCenterTest, AddingReplacesByIdentifierAndStoresNoContent)
{
    center = makeCenter();
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 9, 0)));
    center->add(request(QStringLiteral("b"), local(2030, 1, 1, 9, 30)));
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 10, 0)));
    // The replaced request moves to the end, so "a" now follows "b".
    EXPECT_EQ(center->pendingRequestIdentifiers(), (QStringList { QStringLiteral("b"), QStringLiteral("a") }));

    const QByteArray stored = storedFile();
    EXPECT_TRUE(stored.contains("\"a\"")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("2030-01-01T10:00:00.000")) << stored.toStdString();
    // This rules out the replaced 9:00 moment and also a time stored in UTC, since 10:00 in Berlin
    // is 09:00 UTC. The 09:30 of "b" does not match.
    EXPECT_FALSE(stored.contains("09:00")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("Title") || stored.contains("Body")) << stored.toStdString();

    // At 9:45 "b" is due since 9:30, while "a" waits for its new time of 10:00.
    Clock::setFixedNow(local(2030, 1, 1, 9, 45));
    center->deliverDueRequests();
    ASSERT_TRUE(daemon.waitForCalls(notify, 1));
    EXPECT_EQ(center->pendingRequestIdentifiers(), QStringList { QStringLiteral("a") });
}

TEST_F(FreedesktopNotificationCenterTest, AMomentAlreadyPastIsNeverShown)
{
    center = makeCenter();
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 9, 0)));
    // At 8:00 a request for 7:00 is past. It still replaces the pending one for 9:00, so nothing
    // remains under that identifier.
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 7, 0)));
    center->deliverDueRequests();
    QTest::qWait(200);
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());
    EXPECT_TRUE(daemon.calls(notify).isEmpty());
}

TEST_F(FreedesktopNotificationCenterTest, RemovalClearsPendingAndDelivered)
{
    center = makeCenter();
    center->add(request(QStringLiteral("shown"), local(2030, 1, 1, 9, 0)));
    center->add(request(QStringLiteral("waiting"), local(2030, 1, 2, 9, 0)));
    Clock::setFixedNow(local(2030, 1, 1, 9, 0));
    center->deliverDueRequests();
    ASSERT_TRUE(daemon.waitForCalls(notify, 1));
    QTest::qWait(100); // the server's id arrives with the reply

    center->removePendingRequests({ QStringLiteral("waiting") });
    // "waiting" was never shown, so naming it here must not lead to a second close call.
    center->removeDeliveredNotifications({ QStringLiteral("shown"), QStringLiteral("waiting") });
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());
    EXPECT_FALSE(storedFile().contains("waiting"));

    ASSERT_TRUE(daemon.waitForCalls(closeNotification, 1));
    const auto closes = daemon.calls(closeNotification);
    ASSERT_EQ(closes.size(), 1);
    EXPECT_EQ(closes.first().arguments.value(0).toUInt(), 1u);

    // Nothing left to close a second time.
    center->removeDeliveredNotifications({ QStringLiteral("shown") });
    QTest::qWait(200);
    EXPECT_EQ(daemon.calls(closeNotification).size(), 1);
}

TEST_F(FreedesktopNotificationCenterTest, RemovalWhileTheServerIsStillAnsweringClosesOnArrival)
{
    center = makeCenter();
    center->add(request(QStringLiteral("shown"), local(2030, 1, 1, 9, 0)));
    Clock::setFixedNow(local(2030, 1, 1, 9, 0));
    center->deliverDueRequests();
    // No event loop has run since delivery, so the server's id is not known yet. The centre has to
    // remember the removal and close the notification once the reply brings the id.
    center->removeDeliveredNotifications({ QStringLiteral("shown") });

    ASSERT_TRUE(daemon.waitForCalls(closeNotification, 1));
    EXPECT_EQ(daemon.calls(closeNotification).first().arguments.value(0).toUInt(), 1u);
}

TEST_F(FreedesktopNotificationCenterTest, RemoveAllPendingEmptiesTheStore)
{
    center = makeCenter();
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 9, 0)));
    center->add(request(QStringLiteral("b"), local(2030, 1, 2, 9, 0)));
    center->removeAllPendingRequests();
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());

    // The new centre is built before the assignment destroys the old one, so for a moment both use
    // the same store file.
    center = makeCenter();
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());
}

TEST_F(FreedesktopNotificationCenterTest, MissedRequestIsShownOnceAtTheNextStart)
{
    const auto resolver = [](const QString& identifier) -> std::optional<NotificationContent> {
        if (identifier.startsWith(QStringLiteral("known-")))
            return NotificationContent { QStringLiteral("Later title"), QStringLiteral("Later body"), true };
        return std::nullopt;
    };
    center = makeCenter();
    center->add(request(QStringLiteral("known-1"), local(2030, 1, 1, 9, 0)));
    center->add(request(QStringLiteral("known-2"), local(2030, 1, 5, 9, 0)));
    center->add(request(QStringLiteral("foreign"), local(2030, 1, 1, 9, 0)));
    center.reset();

    // By now "known-1" and "foreign" are a day overdue, while "known-2" is still three days ahead.
    Clock::setFixedNow(local(2030, 1, 2, 12, 0));
    center = makeCenter(resolver);
    // Nothing asks for delivery here; starting the centre must be enough to show the missed
    // request.
    ASSERT_TRUE(daemon.waitForCalls(notify, 1));
    EXPECT_EQ(center->pendingRequestIdentifiers(),
              (QStringList { QStringLiteral("known-2"), QStringLiteral("foreign") }));
    center.reset();

    center = makeCenter(resolver);
    // The call recorded during the previous start already satisfies this wait. The pause after it
    // gives a repeated showing time to arrive, and the total must still be one.
    ASSERT_TRUE(daemon.waitForCalls(notify, 1));
    QTest::qWait(300);
    const auto shown = daemon.calls(notify);
    ASSERT_EQ(shown.size(), 1);
    // The texts come from the resolver, because the store keeps none of the original content.
    EXPECT_EQ(shown.first().arguments.value(3).toString(), QStringLiteral("Later title"));
    EXPECT_EQ(shown.first().arguments.value(4).toString(), QStringLiteral("Later body"));
    // A request no resolver knows stays on file for a centre that does.
    EXPECT_TRUE(storedFile().contains("foreign"));
}

TEST_F(FreedesktopNotificationCenterTest, MomentFollowsTheTimeZoneTheComputerHasWhenItComes)
{
    center = makeCenter();
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 9, 0)));
    center.reset();

    setTimeZone("America/New_York");
    // 9:00 in Berlin was 3:00 in New York, so a request kept as a fixed instant would be overdue
    // at this start. Kept as wall-clock time, it is still one minute away.
    Clock::setFixedNow(local(2030, 1, 1, 8, 59));
    center = makeCenter([](const QString&) { return generic; });
    Clock::setFixedNow(local(2030, 1, 1, 9, 0));
    EXPECT_EQ(center->pendingRequestIdentifiers(), QStringList { QStringLiteral("a") });
    center->deliverDueRequests();
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());
    setTimeZone("Europe/Berlin");
}

TEST_F(FreedesktopNotificationCenterTest, DamagedStoreStartsEmptyAndIsRewritten)
{
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON cut off in the middle of the array, as an interrupted write might leave it.
    file.write("{\"requests\": [");
    file.close();

    center = makeCenter();
    EXPECT_TRUE(center->pendingRequestIdentifiers().isEmpty());
    center->add(request(QStringLiteral("a"), local(2030, 1, 1, 9, 0)));
    // A second centre proves that the add replaced the damaged file with a readable one.
    center = makeCenter();
    EXPECT_EQ(center->pendingRequestIdentifiers(), QStringList { QStringLiteral("a") });
}

TEST_F(FreedesktopNotificationCenterTest, AuthorisationIsGrantedExactlyWhenAServerAnswers)
{
    center = makeCenter();
    // The optional tells "no answer yet" apart from a refusal. The answer must not come from
    // inside the request call; it arrives once the wait below runs the event loop.
    std::optional<bool> granted;
    center->requestAuthorization(NotificationCenter::alert | NotificationCenter::sound,
                                 [&](bool answer) { granted = answer; });
    EXPECT_FALSE(granted.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 5000));
    EXPECT_TRUE(*granted);

    const QString name = QStringLiteral("nowhere");
    // No socket exists at this path, so the connection fails. The callback must still come, with
    // false, instead of leaving the caller waiting.
    FreedesktopNotificationCenter unreachable(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")), name),
        dir.filePath(QStringLiteral("other.json")), {});
    std::optional<bool> refused;
    unreachable.requestAuthorization(NotificationCenter::alert, [&](bool answer) { refused = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.has_value(); }, 5000));
    EXPECT_FALSE(*refused);
    // Qt keeps named connections for the whole process, so this one is dropped under the name it
    // was opened with.
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
