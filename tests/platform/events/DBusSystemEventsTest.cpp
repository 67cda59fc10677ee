/*
 * Has mocked services send sleep, screen saver and lock signals over D-Bus and checks which of
 * them DBusSystemEvents passes on. Delivery is asynchronous, so an expected signal is awaited with
 * a limit, while an unwanted one can only be ruled out by letting some time pass.
 */
#include "platform/events/DBusSystemEvents.h"

#include "support/DBusMocks.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class DBusSystemEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test's body from running.
        if (!mocks.skipReason.isEmpty())
            GTEST_SKIP() << mocks.skipReason.toStdString();
    }
    DBusMocks mocks;
};

TEST_F(DBusSystemEventsTest, SuspendWakeAndScreenSaverAreReported)
{
    DBusSystemEvents events(mocks.systemBus, mocks.sessionBus);
    QSignalSpy sleep(&events, &SystemEvents::willSleep);
    QSignalSpy wake(&events, &SystemEvents::didWake);
    QSignalSpy screens(&events, &SystemEvents::screensDidSleep);

    mocks.prepareForSleep(true);
    EXPECT_TRUE(sleep.wait(5000));
    EXPECT_EQ(wake.count(), 0);
    mocks.prepareForSleep(false);
    EXPECT_TRUE(wake.wait(5000));
    // The screen saver going off must not be reported: together with the next call it has to give
    // a count of 1.
    mocks.screenSaverActive(false);
    mocks.screenSaverActive(true);
    EXPECT_TRUE(screens.wait(5000));
    // Leaves time for a late duplicate to arrive before the counts are compared.
    QTest::qWait(200);
    EXPECT_EQ(sleep.count(), 1);
    EXPECT_EQ(wake.count(), 1);
    EXPECT_EQ(screens.count(), 1);
}

TEST_F(DBusSystemEventsTest, OnlyOurSessionsLockCounts)
{
    const QString ours = mocks.addSession(QStringLiteral("c1"));
    const QString other = mocks.addSession(QStringLiteral("c2"));
    ASSERT_FALSE(ours.isEmpty());
    qputenv("XDG_SESSION_ID", "c1");
    DBusSystemEvents events(mocks.systemBus, mocks.sessionBus);
    // Removed right after construction, so the session has to be settled by then.
    qunsetenv("XDG_SESSION_ID");
    EXPECT_EQ(events.sessionPath(), ours);
    QSignalSpy locked(&events, &SystemEvents::screenIsLocked);

    mocks.lockSession(other);
    QTest::qWait(300);
    EXPECT_EQ(locked.count(), 0);
    mocks.lockSession(ours);
    EXPECT_TRUE(locked.wait(5000));
}

} // namespace
