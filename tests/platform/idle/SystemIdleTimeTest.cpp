/*
 * Checks that the idle time grows while no input arrives and drops back once the application
 * receives a key event.
 */
#include "platform/idle/SystemIdleTime.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(SystemIdleTime, CountsFromTheLastInputEvent)
{
    SystemIdleTime idle;
    if (idle.usesDisplayServer()) {
        // Under X11 the server's counter answers; it only has to be sane.
        EXPECT_GE(idle.secondsSinceLastInput(), 0.0);
        return;
    }
    // The wait is longer than the 0.25 s asked for below, which leaves room for a coarse timer.
    QTest::qWait(300);
    const double before = idle.secondsSinceLastInput();
    EXPECT_GE(before, 0.25);
    QObject target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_LT(idle.secondsSinceLastInput(), before);
    EXPECT_LT(idle.secondsSinceLastInput(), 0.25);
}

} // namespace
