/*
 * Checks that under X11 the idle time comes from the display server and grows with real time.
 */
#include "platform/idle/SystemIdleTime.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(SystemIdleTimeX11, UsesTheDisplayServersCounter)
{
    SystemIdleTime idle;
    ASSERT_TRUE(idle.usesDisplayServer());
    const double first = idle.secondsSinceLastInput();
    QTest::qWait(1200);
    EXPECT_GE(idle.secondsSinceLastInput(), first + 1.0);
}

} // namespace
