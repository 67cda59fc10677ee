/*
 * Tests the global shortcut against a real X server, where a second client competes for the same
 * chords and typed keys arrive as X events. A test registers a shortcut, presses its chord and
 * counts how often the action ran. Whether the second client can grab a chord shows whether the
 * hot key still holds it, since X gives a key combination to one client at a time. The shared hot
 * key outlives single tests, so the fixture resets it before and after each.
 */
#include "app/commands/GlobalHotKey.h"

#include "app/shell/MoravelleMacApp.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "platform/events/SystemEvents.h"
#include "platform/hotkey/X11KeyGrab.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakeIdleTime.h"
#include "support/FakeKeychain.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/FakePasteboard.h"
#include "support/FakeWindowSystem.h"
#include "support/X11Keys.h"
#include "vault/store/ModelContainer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Modifier masks for the second client's grabs, matching the chords of three shortcuts; they must
// follow any change to those chords.
constexpr uint16_t altShift = OtherX11Client::alt | OtherX11Client::shift;
constexpr uint16_t controlAlt = OtherX11Client::control | OtherX11Client::alt;
constexpr uint16_t controlShift = OtherX11Client::control | OtherX11Client::shift;

class GlobalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalHotKey::resetShared();
        registerDefaultSettings(settings);
        // Without a connection the tests would prove nothing, and a fatal failure in `SetUp` keeps
        // the test body from running.
        ASSERT_TRUE(other.isConnected());
    }
    // Registered actions capture the fixture, so the shared hot key is reset while the fixture
    // still exists.
    void TearDown() override { GlobalHotKey::resetShared(); }

    std::function<void()> countingAction()
    {
        return [this] { ++actions; };
    }
    // Presses `chord` and waits for the action; then lets any second run show.
    void pressAndWait(const QString& chord)
    {
        // Compares with the count at entry, so the helper can be used several times in one test.
        // After the wait, `settleEvents` lets a doubled run raise the count above what the caller
        // expects.
        const int before = actions;
        ASSERT_TRUE(typeKeys({ chord }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return actions > before; }, 5000)) << qPrintable(chord);
        settleEvents();
    }

    // The directory is declared before the settings because its path is used to build them, and it
    // is removed after them.
    QTemporaryDir settingsDir;
    Settings settings { settingsDir.filePath(u"settings.conf"_s) };
    OtherX11Client other;
    int actions = 0;
};

TEST_F(GlobalHotKeyTest, TheStoredChoiceOrItsDefaultRunsTheActionOncePerPress)
{
    // Missing, unknown and wrongly cased texts all mean Alt+Shift+Space.
    for (const std::optional<QString>& stored :
         { std::optional<QString>(), std::optional(u"bogus"_s), std::optional(u"OptionShiftSpace"_s) }) {
        if (stored)
            settings.setValue(SettingsKey::quickAccessShortcut, *stored);
        else
            settings.remove(SettingsKey::quickAccessShortcut);
        // Starts each stored text from zero, so the final 1 means one run for this press alone.
        actions = 0;
        GlobalHotKey::shared().registerShortcut(storedQuickAccessShortcut(settings), countingAction());
        EXPECT_TRUE(GlobalHotKey::shared().isRegistered());
        EXPECT_FALSE(GlobalHotKey::shared().isUnavailable());
        pressAndWait(u"alt+shift+space"_s);
        EXPECT_EQ(actions, 1) << qPrintable(stored.value_or(u"(missing)"_s));
    }

    settings.setValue(SettingsKey::quickAccessShortcut, u"controlOptionSpace"_s);
    GlobalHotKey::shared().registerShortcut(storedQuickAccessShortcut(settings), countingAction());
    actions = 0;
    pressAndWait(u"ctrl+alt+space"_s);
    // The former chord must now be dead. Nothing is expected to happen, so there is no action to
    // wait for; the events are settled and the count must still be 1.
    ASSERT_TRUE(typeKeys({ u"alt+shift+space"_s }));
    settleEvents();
    EXPECT_EQ(actions, 1);
}

TEST_F(GlobalHotKeyTest, AChordAnotherClientHoldsIsUnavailableUntilAFreeOneIsChosen)
{
    GlobalHotKey& hotKey = GlobalHotKey::shared();
    QSignalSpy changes(&hotKey, &GlobalHotKey::isUnavailableChanged);
    // The other client has to take the chord first, so that the registration below meets a
    // conflict.
    ASSERT_TRUE(other.grabSpace(altShift));

    hotKey.registerShortcut(QuickAccessShortcut::optionShiftSpace, countingAction());
    EXPECT_TRUE(hotKey.isUnavailable());
    EXPECT_FALSE(hotKey.isRegistered());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());

    hotKey.registerShortcut(QuickAccessShortcut::controlShiftSpace, countingAction());
    EXPECT_FALSE(hotKey.isUnavailable());
    // One signal came with the refusal and one with the recovery; repeated or missing signals
    // would change this total.
    EXPECT_EQ(changes.size(), 2);
    pressAndWait(u"ctrl+shift+space"_s);
    EXPECT_EQ(actions, 1);

    // Choosing off while refused also clears the warning.
    hotKey.registerShortcut(QuickAccessShortcut::optionShiftSpace, countingAction());
    EXPECT_TRUE(hotKey.isUnavailable());
    hotKey.registerShortcut(QuickAccessShortcut::off, countingAction());
    EXPECT_FALSE(hotKey.isUnavailable());
}

TEST_F(GlobalHotKeyTest, OffGivesTheChordBack)
{
    GlobalHotKey& hotKey = GlobalHotKey::shared();
    hotKey.registerShortcut(QuickAccessShortcut::optionShiftSpace, countingAction());
    // The failed grab proves the hot key really holds the chord, not just that it says so.
    EXPECT_FALSE(other.grabSpace(altShift));

    hotKey.registerShortcut(QuickAccessShortcut::off, countingAction());
    EXPECT_FALSE(hotKey.isRegistered());
    EXPECT_FALSE(hotKey.isUnavailable());
    EXPECT_TRUE(other.grabSpace(altShift));
    // Released before typing: a grab kept by the other client would swallow the press, and a count
    // of 0 would then say nothing about the hot key.
    other.releaseSpace(altShift);

    ASSERT_TRUE(typeKeys({ u"alt+shift+space"_s }));
    settleEvents();
    EXPECT_EQ(actions, 0);

    hotKey.registerShortcut(QuickAccessShortcut::controlShiftSpace, countingAction());
    // `unregister` must give the chord back just as choosing off does.
    hotKey.unregister();
    EXPECT_TRUE(other.grabSpace(controlShift));
}

TEST_F(GlobalHotKeyTest, SwitchingManyTimesKeepsOneHandlerAndOneRunPerPress)
{
    int grabsMade = 0;
    // Uses its own hot key with a counting factory, to see how many grab objects are made.
    GlobalHotKey hotKey([&] {
        ++grabsMade;
        return std::make_unique<X11KeyGrab>();
    });
    // Off needs no grab, so the factory stays unused until a real chord is asked for.
    hotKey.registerShortcut(QuickAccessShortcut::off, countingAction());
    EXPECT_EQ(grabsMade, 0);
    // Two rounds include going through off and back to a chord, which must reuse the one grab
    // object. Handlers piled up on the way would make the single press below count more than once.
    for (int round = 0; round < 2; ++round) {
        for (QuickAccessShortcut shortcut : allQuickAccessShortcuts)
            hotKey.registerShortcut(shortcut, countingAction());
    }
    hotKey.registerShortcut(QuickAccessShortcut::controlOptionSpace, countingAction());
    EXPECT_EQ(grabsMade, 1);

    pressAndWait(u"ctrl+alt+space"_s);
    EXPECT_EQ(actions, 1);

    // The newest action replaces the one before.
    int newer = 0;
    hotKey.registerShortcut(QuickAccessShortcut::controlOptionSpace, [&] { ++newer; });
    ASSERT_TRUE(typeKeys({ u"ctrl+alt+space"_s }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return newer == 1; }, 5000));
    EXPECT_EQ(actions, 1);
}

TEST_F(GlobalHotKeyTest, AnActionMayChooseAnotherShortcut)
{
    GlobalHotKey& hotKey = GlobalHotKey::shared();
    // The callback replaces the registered action while it is itself running, so the hot key must
    // cope with a new registration from inside its own call. The total of 2 is one run by each
    // action.
    hotKey.registerShortcut(QuickAccessShortcut::optionShiftSpace, [&] {
        ++actions;
        hotKey.registerShortcut(QuickAccessShortcut::controlShiftSpace, countingAction());
    });
    pressAndWait(u"alt+shift+space"_s);
    pressAndWait(u"ctrl+shift+space"_s);
    EXPECT_EQ(actions, 2);
}

TEST_F(GlobalHotKeyTest, StartUpRegistersTheStoredShortcutForQuickAccess)
{
    settings.setValue(SettingsKey::quickAccessShortcut, u"controlOptionSpace"_s);
    FakePasteboard pasteboard;
    ClipboardService clipboard { pasteboard, settings };
    // Fakes and an in-memory store stand in for the outer services, while the key grab stays real.
    // `settings` and `clipboard` are passed as plain pointers, so they are declared outside the
    // app's scope and outlive it.
    MoravelleMacApp::Layers layers;
    layers.keychain = std::make_shared<FakeKeychain>();
    layers.authenticator = std::make_shared<FakeOwnerAuthenticator>();
    layers.events = std::make_shared<SystemEvents>();
    layers.idleTime = std::make_shared<FakeIdleTime>();
    layers.windowSystem = std::make_shared<FakeWindowSystem>();
    layers.settings = &settings;
    layers.clipboard = &clipboard;
    layers.openStore = [] { return makeVaultContainer(ModelConfiguration::inMemory()); };
    layers.makeNotificationCenter = [] { return std::make_unique<FakeNotificationCenter>(); };

    {
        MoravelleMacApp app(std::move(layers));
        EXPECT_TRUE(GlobalHotKey::shared().isRegistered());
        // One chord taken and the default one free shows that start-up used the stored choice.
        EXPECT_FALSE(other.grabSpace(controlAlt));
        EXPECT_TRUE(other.grabSpace(altShift));
        other.releaseSpace(altShift);
    }
    // The shortcut outlives the app's services, which it only holds weakly.
    EXPECT_TRUE(GlobalHotKey::shared().isRegistered());
    // The press arrives after the app is gone, so the action has to notice its services are
    // missing and do nothing. There is no value to compare; getting through the events is the
    // check.
    ASSERT_TRUE(typeKeys({ u"ctrl+alt+space"_s }));
    settleEvents();
}

} // namespace
