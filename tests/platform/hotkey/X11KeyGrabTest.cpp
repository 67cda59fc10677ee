#include "platform/hotkey/X11KeyGrab.h"

#include "support/X11Keys.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

constexpr Qt::KeyboardModifiers altShift = Qt::AltModifier | Qt::ShiftModifier;

class X11KeyGrabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(X11KeyGrab::isAvailable());
        ASSERT_TRUE(other.isConnected());
    }

    // Presses `chord` and waits until the grab has seen it.
    void pressAndWait(const QString& chord)
    {
        const qsizetype before = presses.size();
        ASSERT_TRUE(typeKeys({ chord }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return presses.size() > before; }, 5000)) << qPrintable(chord);
    }

    X11KeyGrab grab;
    QSignalSpy presses { &grab, &KeyGrab::pressed };
    OtherX11Client other;
};

TEST_F(X11KeyGrabTest, TheChordRunsOncePerPressWhateverTheLocks)
{
    ASSERT_TRUE(grab.grab(Qt::Key_Space, altShift));

    pressAndWait(u"alt+shift+space"_s);
    settleEvents();
    EXPECT_EQ(presses.size(), 1);

    // CapsLock and NumLock change the state the server matches grabs against.
    for (const QString& lock : { u"Caps_Lock"_s, u"Num_Lock"_s }) {
        ASSERT_TRUE(typeKeys({ lock }));
        pressAndWait(u"alt+shift+space"_s);
        ASSERT_TRUE(typeKeys({ lock }));
    }
    settleEvents();
    EXPECT_EQ(presses.size(), 3);

    // Other modifiers are not this chord.
    ASSERT_TRUE(typeKeys({ u"ctrl+shift+space"_s, u"alt+space"_s, u"space"_s }));
    settleEvents();
    EXPECT_EQ(presses.size(), 3);
}

TEST_F(X11KeyGrabTest, AKeyHeldDownCountsOnce)
{
    ASSERT_TRUE(grab.grab(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier));
    QProcess xdotool;
    // Held past the server's auto-repeat delay, so that repeated presses arrive.
    xdotool.start(u"xdotool"_s,
                  { u"keydown"_s, u"ctrl+alt+space"_s, u"sleep"_s, u"1.5"_s, u"keyup"_s, u"ctrl+alt+space"_s });
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !presses.isEmpty(); }, 5000));
    settleEvents();
    EXPECT_EQ(presses.size(), 1);

    pressAndWait(u"ctrl+alt+space"_s);
    EXPECT_EQ(presses.size(), 2);
}

TEST_F(X11KeyGrabTest, AChordAnotherClientHoldsIsRefusedAndNothingIsKept)
{
    // The other client holds only the CapsLock variant: our plain variant must not stay behind.
    const uint16_t altShiftState = OtherX11Client::alt | OtherX11Client::shift;
    ASSERT_TRUE(other.grabSpace(altShiftState | OtherX11Client::capsLock));

    EXPECT_FALSE(grab.grab(Qt::Key_Space, altShift));
    EXPECT_TRUE(other.grabSpace(altShiftState));

    // A free chord is still granted afterwards.
    EXPECT_TRUE(grab.grab(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier));
    pressAndWait(u"ctrl+shift+space"_s);
}

TEST_F(X11KeyGrabTest, ReleaseAndRegrabGiveTheChordBack)
{
    const uint16_t altShiftState = OtherX11Client::alt | OtherX11Client::shift;
    ASSERT_TRUE(grab.grab(Qt::Key_Space, altShift));
    EXPECT_FALSE(other.grabSpace(altShiftState));

    // A new grab gives back the old chord first.
    ASSERT_TRUE(grab.grab(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_TRUE(other.grabSpace(altShiftState));
    other.releaseSpace(altShiftState);

    grab.release();
    for (uint16_t lock : { uint16_t(0), OtherX11Client::capsLock })
        EXPECT_TRUE(other.grabSpace(OtherX11Client::control | OtherX11Client::shift | lock));
    ASSERT_TRUE(typeKeys({ u"ctrl+shift+space"_s }));
    settleEvents();
    EXPECT_TRUE(presses.isEmpty());
}

} // namespace
