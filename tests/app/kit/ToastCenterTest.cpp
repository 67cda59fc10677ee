/*
 * Tests the path of a toast from ToastCenter, which holds the current one and its dismissal timer,
 * to ToastOverlay, which draws it over a host widget. The center runs on a fake timeline, so
 * dismissal times are checked to the millisecond without waiting. OneShotTimer itself and the
 * overlay's fade run in real time and are awaited through the event loop.
 */
#include "app/kit/ToastCenter.h"

#include "app/kit/OneShotTimer.h"
#include "app/kit/ToastOverlay.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakeTimeline.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The order of the members matters: settings needs the folder's path, and center needs both
// settings and timeline. Destruction runs the other way, so center goes before what it was given.
class ToastCenterTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    Settings settings { folder.filePath(QStringLiteral("settings.conf")) };
    FakeTimeline timeline;
    ToastCenter center { settings, timeline.makeTimer() };

    void SetUp() override { registerDefaultSettings(settings); }
};

} // namespace

TEST_F(ToastCenterTest, CopiedMessageFollowsTheClipboardClearSetting)
{
    struct Case
    {
        std::optional<int> clearSeconds; // none: the registered default
        QString label;
        QString expected;
    };
    // Zero and negative values both leave out the clearing note; a positive one is quoted in
    // seconds as it stands.
    const Case cases[] = {
        { std::nullopt, QStringLiteral("Password"), QStringLiteral("Password copied — clears in 60 s") },
        { 0, QStringLiteral("Username"), QStringLiteral("Username copied") },
        { -1, QStringLiteral("Username"), QStringLiteral("Username copied") },
        { 1, QStringLiteral("Code"), QStringLiteral("Code copied — clears in 1 s") },
        { 90, QStringLiteral("Code"), QStringLiteral("Code copied — clears in 90 s") },
    };
    for (const Case& c : cases) {
        // The cases share one settings object, so the stored value is removed to bring the
        // registered default of 60 back into force.
        if (c.clearSeconds)
            settings.setValue(SettingsKey::clipboardClearSeconds, *c.clearSeconds);
        else
            settings.remove(SettingsKey::clipboardClearSeconds);
        center.showCopied(c.label);
        ASSERT_TRUE(center.current().has_value());
        // -99 only labels a failure of the case that has no value set.
        EXPECT_EQ(center.current()->message, c.expected) << c.clearSeconds.value_or(-99);
        EXPECT_EQ(center.current()->systemImage, QStringLiteral("doc.on.doc.fill"));
    }
}

TEST_F(ToastCenterTest, ALaterToastReplacesTheFirstAndGetsItsOwnFullTime)
{
    QSignalSpy changes(&center, &ToastCenter::currentChanged);
    EXPECT_FALSE(center.current().has_value());

    center.show(QStringLiteral("Saved"), QStringLiteral("checkmark"));
    // Kept because both toasts have the same text and symbol, so the id alone tells them apart.
    const QUuid first = center.current()->id;
    timeline.advance(1000ms);
    center.show(QStringLiteral("Saved"), QStringLiteral("checkmark"));
    ASSERT_TRUE(center.current().has_value());
    EXPECT_NE(center.current()->id, first) << "the same text is still a new toast";
    EXPECT_EQ(changes.count(), 2);

    // The first toast's dismissal (due at 1.8 s) must not clear the second one.
    timeline.advance(1799ms);
    // The second toast came at 1.0 s and is due at 2.8 s. The clock now reads 2.799 s, well past
    // the first one's time, and the next millisecond ends it.
    EXPECT_TRUE(center.current().has_value());
    EXPECT_EQ(changes.count(), 2);
    timeline.advance(1ms);
    EXPECT_FALSE(center.current().has_value());
    EXPECT_EQ(changes.count(), 3);

    timeline.advance(10s);
    EXPECT_EQ(changes.count(), 3) << "nothing more happens once the toast is gone";
}

TEST_F(ToastCenterTest, DismissalDueAfterTheCenterIsGoneDoesNothing)
{
    // A center of its own, since the fixture's lives until the test ends. It is destroyed with its
    // dismissal pending, and the clock then passes 1.8 s; getting to the end without a crash is
    // the check.
    auto doomed = std::make_unique<ToastCenter>(settings, timeline.makeTimer());
    doomed->show(QStringLiteral("Bye"), QStringLiteral("checkmark"));
    doomed.reset();
    timeline.advance(2s);
    SUCCEED();
}

TEST(OneShotTimerTest, FiresOnceAndAStartReplacesThePendingAction)
{
    auto timer = OneShotTimer::make();
    int first = 0;
    int second = 0;
    timer->start(20ms, [&] { ++first; });
    // Both delays are equal, so a first action that survived the second start would come due at
    // about the same time and show in the count.
    timer->start(20ms, [&] { ++second; });
    EXPECT_TRUE(timer->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second == 1; }, 60000));
    // Three times the delay, to give a stray or repeated action time to show.
    QTest::qWait(60);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(timer->isActive());

    timer->start(10ms, [&] { ++first; });
    timer->stop();
    QTest::qWait(40);
    EXPECT_EQ(first, 0);
}

namespace {

// The overlay is declared after its parent, so it is destroyed first and the host never tries to
// delete a member. The center belongs to the base class and outlives both.
class ToastOverlayTest : public ToastCenterTest
{
protected:
    QWidget host;
    ToastOverlay overlay { &host };

    void SetUp() override
    {
        ToastCenterTest::SetUp();
        host.resize(640, 400);
        host.show();
        overlay.follow(center);
    }
};

} // namespace

TEST_F(ToastOverlayTest, DrawsNothingAndTakesNoSpaceWithoutAToast)
{
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_TRUE(overlay.capsuleGeometry().isEmpty());
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ToastOverlayTest, FloatsCentredAboveTheBottomEdgeAndFollowsTheWindow)
{
    // Zero drops the clearing note, so the accessible name below is the short message.
    settings.setValue(SettingsKey::clipboardClearSeconds, 0);
    center.showCopied(QStringLiteral("Password"));
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.accessibleName(), QStringLiteral("Password copied"));
    for (const QSize size : { QSize(640, 400), QSize(900, 700) }) {
        host.resize(size);
        const QRect capsule = overlay.capsuleGeometry();
        // QRect::bottom() is top + height - 1, so one is added to get the true lower edge.
        EXPECT_EQ(capsule.bottom() + 1, size.height() - ToastOverlay::bottomMargin);
        EXPECT_NEAR(capsule.center().x(), size.width() / 2, 1);
        EXPECT_GT(capsule.width(), 100) << "room for the icon and the text";
    }
}

TEST_F(ToastOverlayTest, ReplacesInPlaceAndHidesAfterTheDismissal)
{
    center.show(QStringLiteral("First"), QStringLiteral("checkmark"));
    center.show(QStringLiteral("A much longer second message"), QStringLiteral("doc.on.doc.fill"));
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.toast()->message, QStringLiteral("A much longer second message"));
    EXPECT_EQ(overlay.accessibleName(), QStringLiteral("A much longer second message"));

    timeline.advance(ToastCenter::dismissDelay);
    // The toast is gone from the overlay at once, while the widget stays visible for the fade.
    EXPECT_FALSE(overlay.toast().has_value());
    // It fades out before it hides.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay.isVisible(); }, 60000));
}
