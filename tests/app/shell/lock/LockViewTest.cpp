/*
 * Shows the lock screen over the fixture's lock service and checks its texts, automatic prompt,
 * error label, ring animation and auto-lock summary. When a vault exists, showing the view starts
 * an unlock, which asks the fake authenticator; tests hold its answer, release it or make it fail.
 * They count prompts because one showing may cause one at most. The vault key and the
 * authenticator's behaviour are therefore set up before the view is shown.
 */
#include "app/shell/lock/LockView.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/shell/lock/LockRingButton.h"
#include "app/shell/lock/LockViewModel.h"
#include "support/LockServiceFixture.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <gtest/gtest.h>

namespace {

using State = VaultLockService::State;

class LockViewTest : public ::testing::Test, public LockServiceFixture
{
protected:
    // The appearance object is shared by the whole process, so reduced motion left on would reach
    // later tests. The destructor resets it even when an assertion ends a test early.
    ~LockViewTest() override { Appearance::shared().setReduceMotion(false); }

    // A lock screen as the root view makes it, shown in its own window.
    std::unique_ptr<LockView> showLockView()
    {
        auto view = std::make_unique<LockView>(new LockViewModel(lockService(), settings));
        view->resize(960, 600);
        view->show();
        // Lets work posted by the showing run, so an automatic unlock may already be under way
        // when the caller gets the view.
        QCoreApplication::processEvents();
        return view;
    }
};

TEST_F(LockViewTest, TextsFollowWhetherAVaultExists)
{
    struct Case
    {
        bool hasVault;
        QString title, subtitle, button, ringName;
    };
    // Without a vault the ring and the button carry the same name; with one, the ring names the
    // password instead.
    const Case cases[] = {
        { false, "Welcome to Moravelle", "Your passwords, codes, notes and files are encrypted on this computer.",
          "Create Vault", "Create Vault" },
        { true, "Welcome Back", "Unlock Moravelle to enter your encrypted space.", "Unlock Moravelle",
          "Unlock with your login password" },
    };
    authenticator.hold = true; // keeps the automatic prompt open, so the texts stay put
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hasVault);
        LockView view(new LockViewModel(lockService(), settings));
        // Set after the view is built: the second round starts with no vault, left so by the
        // first, and the texts must change in the existing view.
        lockService().setHasVault(c.hasVault);
        EXPECT_EQ(view.titleLabel()->text(), c.title);
        EXPECT_EQ(view.subtitleLabel()->text(), c.subtitle);
        EXPECT_EQ(view.mainButton()->text(), c.button);
        EXPECT_EQ(view.ringButton()->accessibleName(), c.ringName);
        EXPECT_EQ(view.hintLabel()->text(), "Your login password");
        EXPECT_EQ(view.findChild<QLabel*>("kicker")->text(), "PRIVATE VAULT");
        EXPECT_EQ(view.findChild<QLabel*>("locksAnyTime")->text(), "locks any time");
        // The view is never shown here, so isVisible() would be false in any case; isVisibleTo()
        // tells whether the label itself is hidden.
        EXPECT_FALSE(view.errorLabel()->isVisibleTo(&view));
    }
}

TEST_F(LockViewTest, WithoutAVaultShowingPromptsNothingAndTheButtonCreatesIt)
{
    auto view = showLockView();
    QSignalSpy requested(&view->viewModel(), &LockViewModel::unlockRequested);
    // Leaves time for a prompt that should not come.
    QTest::qWait(50);
    EXPECT_EQ(requested.count(), 0);
    EXPECT_EQ(authenticator.prompts, 0);
    EXPECT_EQ(lockService().state(), State::locked);

    // With no vault, the same unlock path creates one, still after a single prompt.
    view->mainButton()->click();
    ASSERT_TRUE(waitForState(State::unlocked));
    EXPECT_TRUE(lockService().hasVault());
    EXPECT_EQ(authenticator.prompts, 1);
}

TEST_F(LockViewTest, WithAVaultShowingPromptsAtOnceAndBlocksTheButtonWhileUnlocking)
{
    putVaultKey();
    // Holding the answer keeps the service in the unlocking state while the controls are checked.
    authenticator.hold = true;
    auto view = showLockView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));
    EXPECT_EQ(lockService().state(), State::unlocking);
    EXPECT_FALSE(view->mainButton()->isEnabled());
    EXPECT_TRUE(view->ringButton()->isBusy());
    // Unlike the main button, the ring stays enabled while busy and shows its progress.
    EXPECT_TRUE(view->ringButton()->isEnabled());

    // Return is the main button's key, and it is disabled now.
    QSignalSpy requested(&view->viewModel(), &LockViewModel::unlockRequested);
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(requested.count(), 0);

    authenticator.release();
    ASSERT_TRUE(waitForState(State::unlocked));
    EXPECT_EQ(authenticator.prompts, 1);
}

TEST_F(LockViewTest, AVaultTheKeyringReportsAfterTheScreenIsUpIsUnlockedOnce)
{
    putVaultKey();
    // The keyring answers late: its worker is busy until the screen has been shown.
    std::promise<void> keyringFree;
    // The job blocks the keyring's worker until the promise is set, so the answer about the vault
    // key has to wait behind it.
    keyStore.enqueue([answer = keyringFree.get_future()]() mutable { answer.wait(); });
    auto view = showLockView();
    QTest::qWait(50);
    EXPECT_FALSE(lockService().hasVault());
    // Until the keyring answers, the screen treats the vault as absent and offers to create one.
    EXPECT_EQ(view->mainButton()->text(), "Create Vault");

    keyringFree.set_value();
    ASSERT_TRUE(waitForState(State::unlocked));
    EXPECT_EQ(authenticator.prompts, 1);
    // Generation 1 means the late answer led to exactly one completed unlock.
    EXPECT_EQ(lockService().unlockGeneration(), 1);
}

TEST_F(LockViewTest, ShowingWhileAnUnlockRunsStartsNoSecondOne)
{
    putVaultKey();
    authenticator.hold = true;
    lockService().unlock(); // from elsewhere, for example the tray menu
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.showing(); }));

    // Built by hand instead of with showLockView(), so that the spy is attached before the showing
    // and catches any request it makes.
    auto view = std::make_unique<LockView>(new LockViewModel(lockService(), settings));
    QSignalSpy requested(&view->viewModel(), &LockViewModel::unlockRequested);
    view->show();
    QTest::qWait(50);
    EXPECT_EQ(requested.count(), 0);
    authenticator.release();
    ASSERT_TRUE(waitForState(State::unlocked));
    EXPECT_EQ(authenticator.prompts, 1);
}

TEST_F(LockViewTest, EachShowingPromptsOnceAndReturnRetriesAfterAFailure)
{
    putVaultKey();
    authenticator.outcome = OwnerAuthenticationError::authenticationFailed;
    auto view = showLockView();
    // The prompt count alone would be met while the unlock is still running; the locked state
    // shows that the failure has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.prompts == 1 && lockService().state() == State::locked; }));
    // A failed prompt must not bring up another by itself.
    QTest::qWait(50);
    EXPECT_EQ(authenticator.prompts, 1);

    // Shown again after being hidden (the lock screen coming back): one more prompt.
    view->hide();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return authenticator.prompts == 2; }));

    authenticator.outcome.reset();
    // Return acts through the main button, which is disabled while unlocking, so the second
    // failure has to finish first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockService().state() == State::locked; }));
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(waitForState(State::unlocked));
    // Two showings and one Return make three prompts.
    EXPECT_EQ(authenticator.prompts, 3);
}

TEST_F(LockViewTest, AFailedUnlockShowsTheServiceMessageInTheDangerColour)
{
    authenticator.hasLoginPassword = false;
    auto view = showLockView();
    // There is no vault, so nothing prompts by itself and the click is what starts the failing
    // unlock.
    view->mainButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lockService().errorMessage().isEmpty(); }));
    QLabel* error = view->errorLabel();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), lockService().errorMessage());
    EXPECT_TRUE(error->wordWrap());
    EXPECT_LE(error->width(), 360);
    // A wrapped message needs more height as it gets narrower; with less than this its last lines
    // would be cut off.
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    EXPECT_TRUE(error->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(error->styleSheet().contains(Palette::danger().name(QColor::HexArgb)));
}

TEST_F(LockViewTest, TheRingPulsesUnlessMotionIsReduced)
{
    authenticator.hold = true;
    {
        auto view = showLockView();
        EXPECT_TRUE(view->ringButton()->isPulsing());
        // Far enough into the pulse for the ring to have grown past its resting scale of 1.0 and
        // faded below its resting opacity of 0.35.
        QTest::qWait(300);
        EXPECT_GT(view->ringButton()->ringScale(), 1.0);
        EXPECT_LT(view->ringButton()->ringOpacity(), 0.35);
    }
    // Set before the second view is made; after the same wait, its ring must still have the
    // resting values.
    Appearance::shared().setReduceMotion(true);
    auto view = showLockView();
    QTest::qWait(300);
    EXPECT_FALSE(view->ringButton()->isPulsing());
    EXPECT_EQ(view->ringButton()->ringScale(), 1.0);
    EXPECT_DOUBLE_EQ(view->ringButton()->ringOpacity(), 0.35);
    EXPECT_EQ(view->ringButton()->discScale(), 1.0);
}

// Unlocking asks for the login password: the ring shows a key or a lock, never a fingerprint.
TEST(LockRingButton, ShowsAPasswordSymbolAtRestAndTheSpinnerWhileBusy)
{
    LockRingButton ring;
    const QString symbol = ring.centreSymbol();
    EXPECT_TRUE(symbol.startsWith(u"key") || symbol.startsWith(u"lock")) << symbol.toStdString();
    EXPECT_TRUE(Symbols::isMapped(symbol));
    // Glyphs are compared as well as names, since two names could map to the same picture.
    EXPECT_NE(Symbols::glyph(symbol), Symbols::glyph(QStringLiteral("touchid")));
    ring.setBusy(true);
    EXPECT_TRUE(ring.centreSymbol().isEmpty());
}

TEST(LockViewModel, AutoLockSummaryByTheSetting)
{
    const QString shortcut = LockViewModel::lockShortcutText();
    // Only 0 and -1 have wordings of their own; -5 is printed as plain seconds. From 60 up the
    // value is cut to whole minutes, so 90 s reads as 1 min and 900 s as 15.
    const std::pair<qint64, QString> cases[] = {
        { 0, "Locks when you switch apps" },
        { -1, "Locks on sleep or " + shortcut },
        { 30, "Auto-locks after 30 s idle or on sleep" },
        { 59, "Auto-locks after 59 s idle or on sleep" },
        { -5, "Auto-locks after -5 s idle or on sleep" },
        { 60, "Auto-locks after 1 min idle or on sleep" },
        { 90, "Auto-locks after 1 min idle or on sleep" },
        { 900, "Auto-locks after 15 min idle or on sleep" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(LockViewModel::autoLockSummary(seconds), text) << seconds;
}

TEST_F(LockViewTest, AutoLockSummaryReadsTheSettingEachTimeAndAnUnreadableValueCountsAsTheDefault)
{
    LockViewModel model(lockService(), settings);
    EXPECT_EQ(model.autoLockSummary(), "Auto-locks after 5 min idle or on sleep");
    // The same model must show the new value, so the summary cannot be cached.
    settings.setValue(SettingsKey::autoLockSeconds, 0);
    EXPECT_EQ(model.autoLockSummary(), "Locks when you switch apps");
    // Text that is no number gives the default 5 min; read as 0 it would claim that switching apps
    // locks the vault.
    settings.setValue(SettingsKey::autoLockSeconds, QStringLiteral("soon"));
    EXPECT_EQ(model.autoLockSummary(), "Auto-locks after 5 min idle or on sleep");
    EXPECT_FALSE(LockViewModel::lockShortcutText().isEmpty());
}

} // namespace
