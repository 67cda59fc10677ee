/*
 * Tests the live one-time codes from calculation to display: the code and seconds left for a given
 * time, the shared ticker that delivers them, and the text and ring that show them. Time is pinned
 * through the global `Clock`, so expected codes are exact, while the ticker and the animations
 * still run in real time. Tests that need a new moment pin it and call `tickNow` instead of
 * waiting for the timer.
 */
#include "app/codes/CountdownRing.h"
#include "app/codes/TOTPCodeText.h"
#include "app/codes/TOTPLiveCode.h"
#include "app/codes/TOTPTicker.h"
#include "app/kit/Palette.h"
#include "common/Clock.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// RFC 6238's SHA-1 test key: at 59 s the 8-digit code is 94287082.
TOTPAccount rfcAccount(int digits, int period = 30)
{
    // `algorithm` keeps its default, which the SHA-1 codes expected below depend on.
    TOTPAccount account;
    account.secret = QByteArray("12345678901234567890");
    account.digits = digits;
    account.period = period;
    return account;
}

// Ties the global clock to a scope, so a test that stops early at a failed ASSERT still releases
// it. Pins must not be nested, because the inner destructor clears the outer time too.
struct PinnedClock
{
    explicit PinnedClock(double unixSeconds) { Clock::setFixedNow(Timestamp::fromUnixSeconds(unixSeconds)); }
    ~PinnedClock() { Clock::setFixedNow(std::nullopt); }
};

} // namespace

// With a 30 second period, 59 lies in step 1 with 30 - 29 = 1 second left, and 60 opens step 2
// with all 30. The 2 passed to `TOTPAccount::code` is that step.
TEST(LiveCodeViewsTest, CodeAndRemainingSecondsComeFromOneDate)
{
    const TOTPAccount account = rfcAccount(8);
    // The last second of a period, and the first of the next: remaining runs 1, then the full period
    // with the new step's code.
    const TOTPLiveCode::Tick last = TOTPLiveCode::at(account, Timestamp::fromUnixSeconds(59));
    EXPECT_EQ(last.code, QStringLiteral("94287082"));
    EXPECT_EQ(last.remaining, 1);
    const TOTPLiveCode::Tick next = TOTPLiveCode::at(account, Timestamp::fromUnixSeconds(60));
    EXPECT_EQ(next.remaining, 30);
    EXPECT_EQ(next.code, TOTPAccount::code(account.secret, 2, 8, account.algorithm));
    EXPECT_NE(next.code, last.code);
}

TEST(LiveCodeViewsTest, TheTickerRunsOnlyWhileItsHostIsOnScreen)
{
    const PinnedClock clock(59);
    QWidget host;
    TOTPLiveCode live(rfcAccount(8), &host);
    // Listens before the host is shown, so the immediate first tick is counted.
    QSignalSpy ticks(&live, &TOTPLiveCode::ticked);
    EXPECT_FALSE(live.isTicking());

    host.show();
    EXPECT_TRUE(live.isTicking());
    ASSERT_EQ(ticks.size(), 1) << "the code shows at once, not a second later";
    EXPECT_EQ(ticks[0][0].toString(), QStringLiteral("94287082"));
    EXPECT_EQ(ticks[0][1].toInt(), 1);
    // The pinned time never moves, so this tick comes from the running timer and not from a change
    // of code.
    EXPECT_TRUE(ticks.wait(3000));

    host.hide();
    EXPECT_FALSE(live.isTicking());
    const qsizetype before = ticks.size();
    // Longer than the one second between ticks, so a timer left running would show up.
    QTest::qWait(1200);
    EXPECT_EQ(ticks.size(), before);
}

TEST(LiveCodeViewsTest, OneSharedTickerServesTheCodesOnScreenAndInView)
{
    const PinnedClock clock(59);
    QWidget window;
    // Locals are destroyed in reverse order: the codes go before their hosts, and the hosts before
    // the window, which would otherwise try to delete its stack-allocated children.
    QWidget first(&window), second(&window);
    TOTPLiveCode a(rfcAccount(8), &first), b(rfcAccount(6), &second);
    QSignalSpy ticksA(&a, &TOTPLiveCode::ticked), ticksB(&b, &TOTPLiveCode::ticked);
    window.show();
    EXPECT_TRUE(TOTPTicker::shared().isRunning());
    ASSERT_EQ(ticksA.size(), 1);
    ASSERT_EQ(ticksB.size(), 1);

    // Scrolled out of view: no ticks; back in view: the code of now at once.
    b.setInView(false);
    EXPECT_FALSE(b.isTicking());
    Clock::setFixedNow(Timestamp::fromUnixSeconds(60));
    // Delivers the tick within the call, so the counts can be compared without waiting: the
    // visible code reaches two, the one out of view stays at one.
    TOTPTicker::shared().tickNow();
    ASSERT_EQ(ticksA.size(), 2);
    EXPECT_EQ(ticksA.last()[1].toInt(), 30);
    EXPECT_EQ(ticksB.size(), 1);
    b.setInView(true);
    ASSERT_EQ(ticksB.size(), 2);
    EXPECT_EQ(ticksB.last()[0].toString(), TOTPAccount::code(rfcAccount(6).secret, 2, 6, TOTPAlgorithm::sha1));

    // With nothing left on screen the timer stops.
    window.hide();
    EXPECT_FALSE(a.isTicking());
    EXPECT_FALSE(b.isTicking());
    TOTPTicker::shared().tickNow();
    EXPECT_EQ(ticksA.size(), 2);
    EXPECT_FALSE(TOTPTicker::shared().isRunning());
}

TEST(LiveCodeViewsTest, CodesShowInTwoGroupsAndAreSpokenDigitByDigit)
{
    const struct
    {
        QString code;
        QString grouped;
        QString spoken;
    } cases[] = {
        { QStringLiteral("012345"), QStringLiteral("012 345"), QStringLiteral("0 1 2 3 4 5") },
        { QStringLiteral("0012345"), QStringLiteral("001 2345"), QStringLiteral("0 0 1 2 3 4 5") },
        { QStringLiteral("94287082"), QStringLiteral("9428 7082"), QStringLiteral("9 4 2 8 7 0 8 2") },
    };
    // An odd length puts the extra digit in the second group, so seven digits split into three and
    // four. The spaces in the accessible name make a screen reader say digits, not one large
    // number.
    for (const auto& c : cases) {
        EXPECT_EQ(TOTPCodeText::groupedText(c.code), c.grouped);
        TOTPCodeText text(30);
        text.setCode(c.code, false);
        EXPECT_EQ(text.accessibleName(), c.spoken);
    }
}

TEST(LiveCodeViewsTest, TheLastFiveSecondsTurnToTheWarningColour)
{
    CountdownRing ring(30);
    // Six and five seconds stand on either side of the threshold.
    ring.setRemaining(6, 30);
    EXPECT_EQ(ring.ringColour(), Palette::interfaceAccent());
    EXPECT_FALSE(CountdownRing::isExpiring(6));
    EXPECT_EQ(ring.accessibleName(), QStringLiteral("6 seconds left"));

    ring.setRemaining(5, 30);
    EXPECT_EQ(ring.ringColour(), Palette::warning());
    EXPECT_TRUE(CountdownRing::isExpiring(5));
    // The number may take time to reach its colour, unlike the ring colour checked above. The long
    // limit costs nothing on success, as the wait ends once the condition holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ring.numberColour() == Palette::warning(); }, 60000));

    // The code text follows the flag its caller passes: at once when only the flag changes, and
    // back to the accent with the next code.
    TOTPCodeText text(30);
    text.setCode(QStringLiteral("123456"), false);
    EXPECT_EQ(text.colour(), Palette::interfaceAccent());
    text.setCode(QStringLiteral("123456"), true);
    EXPECT_EQ(text.colour(), Palette::warning());
    text.setCode(QStringLiteral("654321"), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return text.colour() == Palette::interfaceAccent(); }, 60000));
}

TEST(LiveCodeViewsTest, TheRingEmptiesWithTheSecondsLeft)
{
    // 15 of 30 seconds leaves half the ring.
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(15, 30), 0.5);
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(1, 0), 1.0) << "a period below 1 counts as 1";
    EXPECT_DOUBLE_EQ(CountdownRing::fraction(1, -5), 1.0);

    // A ring off screen takes its length at once; on screen it sweeps.
    CountdownRing ring(34);
    ring.setRemaining(30, 30);
    EXPECT_EQ(ring.drawnFraction(), 1.0);
    EXPECT_FALSE(ring.isSweeping());
    ring.show();
    ring.setRemaining(29, 30);
    EXPECT_TRUE(ring.isSweeping());
    // Read before the event loop runs again, so the arc is still above its target of 29/30, about
    // 0.967.
    EXPECT_GT(ring.drawnFraction(), 29.0 / 30) << "the arc sweeps to its new length, not jumps";
    EXPECT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(ring.drawnFraction(), 29.0 / 30); }, 60000));
}
