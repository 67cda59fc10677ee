/*
 * Tests the menu commands: their keys, when they are enabled and what they run. Enabled state
 * comes from two sources, the lock service and the actions offered by the focused screen, which
 * the fixture supplies through `focused`. After changing `focused` a test calls `update`, while a
 * change of lock state reaches the menus without it. Choosing an item consults the lock and the
 * screen's actions again, so a menu that is out of date cannot run something that no longer
 * applies.
 */
#include "app/commands/VaultCommands.h"

#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "support/FakeWindowSystem.h"
#include "support/LockServiceFixture.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using Command = VaultCommands::Command;
using State = VaultLockService::State;

// Commands that run a screen's action, with the member that holds it.
const std::vector<std::pair<Command, std::function<void()> VaultActions::*>> closureCommands {
    { Command::newItem, &VaultActions::newItem },
    { Command::importFiles, &VaultActions::importFiles },
    { Command::edit, &VaultActions::edit },
    { Command::copyPassword, &VaultActions::copyPassword },
    { Command::copyUsername, &VaultActions::copyUsername },
    { Command::copyCode, &VaultActions::copyCode },
    { Command::togglePlayback, &VaultActions::togglePlayback },
    { Command::skipBackward, &VaultActions::skipBackward },
    { Command::skipForward, &VaultActions::skipForward },
    { Command::toggleRecordingPause, &VaultActions::toggleRecordingPause },
    { Command::moveToTrash, &VaultActions::moveToTrash },
};

// Commands whose enabled state depends on the lock alone, whatever screen has focus. Together with
// `closureCommands` they make up the full set expected when unlocked.
const std::vector<Command> lockStateCommands { Command::backUp,     Command::restore,       Command::checkBackup,
                                               Command::transfer,   Command::showPasswords, Command::showCodes,
                                               Command::showNotes,  Command::showAudio,     Command::showDocuments,
                                               Command::showPhotos, Command::lock };

class VaultCommandsTest : public ::testing::Test, public LockServiceFixture
{
protected:
    void unlock()
    {
        // The key must be stored before unlocking. The state is then awaited, as it may change
        // only once events have run.
        putVaultKey();
        services.lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services.lock().state() == State::unlocked; }));
    }

    std::set<Command> enabled()
    {
        std::set<Command> result;
        // Walks the enum by number, so the values from `newItem` to `lock` must be contiguous. A
        // command added between them also has to join one of the two lists above.
        for (int c = Command::newItem; c <= Command::lock; ++c) {
            if (commands.action(Command(c))->isEnabled())
                result.insert(Command(c));
        }
        return result;
    }

    // Declaration order matters: `services` takes the window system, and `commands` takes the app,
    // the lock and the window's menu bar, so it comes last and is destroyed first.
    FakeWindowSystem windowSystem;
    AppServices services { keyStore, events, idle, settings, clipboard, windowSystem };
    AppModel app { settings };
    QMainWindow window;
    std::optional<VaultActions> focused;
    VaultCommands commands { app, services.lock(), window.menuBar(), [this] { return focused; } };
};

TEST_F(VaultCommandsTest, EveryKeyBelongsToOneActionAsTheMacKeysMapToQt)
{
    QSet<QKeySequence> keys;
    for (QAction* action : commands.allActions()) {
        // Several actions may have no key, and an empty sequence would count as a duplicate.
        if (action->shortcut().isEmpty())
            continue;
        EXPECT_FALSE(keys.contains(action->shortcut())) << action->text().toStdString();
        keys.insert(action->shortcut());
    }
    struct Case
    {
        Command command;
        QKeySequence key;
    };
    // Qt names the Mac's Command key Ctrl and its Control key Meta, so Control+Command+L is
    // written Meta+Ctrl+L.
    for (const Case& c : {
             Case { Command::newItem, QKeySequence(QStringLiteral("Ctrl+N")) },
             Case { Command::importFiles, QKeySequence(QStringLiteral("Shift+Ctrl+I")) },
             Case { Command::transfer, QKeySequence(QStringLiteral("Shift+Ctrl+T")) },
             Case { Command::showPasswords, QKeySequence(QStringLiteral("Ctrl+1")) },
             Case { Command::showPhotos, QKeySequence(QStringLiteral("Ctrl+6")) },
             Case { Command::copyCode, QKeySequence(QStringLiteral("Alt+Ctrl+C")) },
             Case { Command::skipBackward, QKeySequence(QStringLiteral("Alt+Ctrl+Left")) },
             Case { Command::moveToTrash, QKeySequence(QStringLiteral("Ctrl+Backspace")) },
             Case { Command::lock, QKeySequence(QStringLiteral("Meta+Ctrl+L")) },
             Case { Command::quit, QKeySequence(QStringLiteral("Ctrl+Q")) },
             Case { Command::openSettings, QKeySequence(QStringLiteral("Ctrl+,")) },
         }) {
        EXPECT_EQ(commands.action(c.command)->shortcut(), c.key) << c.key.toString().toStdString();
    }
    EXPECT_TRUE(commands.action(Command::backUp)->shortcut().isEmpty());
    EXPECT_EQ(commands.action(Command::transfer)->text(), QStringLiteral("iPhone…"));
}

TEST_F(VaultCommandsTest, EnabledStateFollowsTheLockAndTheFocusedScreen)
{
    VaultActions all;
    // The member pointers give every screen action an empty function; a command counts as offered
    // when its function is set, whatever it does.
    for (const auto& [command, member] : closureCommands)
        all.*member = [] {};
    VaultActions player;
    player.togglePlayback = [] {};
    player.skipForward = [] {};

    const std::set<Command> lockOnly(lockStateCommands.begin(), lockStateCommands.end());
    std::set<Command> everything = lockOnly;
    for (const auto& [command, member] : closureCommands)
        everything.insert(command);
    // What stays enabled while locked: the screen's commands without "New Item" and "Import",
    // which need both an unlocked vault and a screen that offers them.
    std::set<Command> allButNewAndImport = everything;
    for (const Command c : lockOnly)
        allButNewAndImport.erase(c);
    allButNewAndImport.erase(Command::newItem);
    allButNewAndImport.erase(Command::importFiles);

    // Locked: the "Vault" items still follow the screen alone.
    focused = all;
    commands.update();
    EXPECT_EQ(enabled(), allButNewAndImport);
    focused.reset();
    commands.update();
    EXPECT_TRUE(enabled().empty());

    unlock();
    // No call to `update` here: unlocking by itself must have refreshed the menus. With no screen
    // focused, only the lock commands are on.
    EXPECT_EQ(enabled(), lockOnly);
    focused = all;
    commands.update();
    EXPECT_EQ(enabled(), everything);
    focused = player;
    commands.update();
    std::set<Command> expected = lockOnly;
    expected.insert({ Command::togglePlayback, Command::skipForward });
    // A screen that offers two actions enables just those two beside the lock commands.
    EXPECT_EQ(enabled(), expected);

    services.lock().lock();
    // Again without `update`, so locking must switch the item off by itself.
    EXPECT_FALSE(commands.action(Command::lock)->isEnabled());
}

TEST_F(VaultCommandsTest, ChosenItemsRunTheCurrentActionOrNothing)
{
    int edits = 0;
    int news = 0;
    VaultActions actions;
    actions.edit = [&] { ++edits; };
    actions.newItem = [&] { ++news; };
    focused = actions;
    commands.update();
    // Chosen while locked (a key pressed before the menus were updated): nothing for "New Item".
    commands.action(Command::newItem)->setEnabled(true);
    // `trigger` does nothing on a disabled action, so the item was enabled by hand to reach the
    // handler's own check of the lock. "Edit" below runs even while locked, as it follows the
    // screen alone.
    commands.action(Command::newItem)->trigger();
    EXPECT_EQ(news, 0);
    commands.action(Command::edit)->trigger();
    EXPECT_EQ(edits, 1);
    // The screen went away between building the menu and choosing the item.
    focused.reset();
    // `update` is left out on purpose: the item is still enabled, and the handler must find at
    // this moment that the screen offers nothing.
    commands.action(Command::edit)->trigger();
    EXPECT_EQ(edits, 1);
}

TEST_F(VaultCommandsTest, SectionItemsSelectTheWholeSectionAndSheetItemsOpenTheirSheet)
{
    unlock();
    // Starts on a group inside a section, so choosing that section must widen the selection and
    // not keep the group.
    app.setSelection(SidebarSelection::group(VaultSection::notes, QStringLiteral("G")));
    for (const VaultSection section : allVaultSections) {
        commands.action(VaultCommands::sectionCommand(section))->trigger();
        EXPECT_EQ(app.selection(), SidebarSelection::vault(section));
    }
    struct Case
    {
        Command command;
        AppModel::Sheet sheet;
    };
    for (const Case& c :
         { Case { Command::backUp, AppModel::Sheet::backup() }, Case { Command::restore, AppModel::Sheet::restore() },
           Case { Command::checkBackup, AppModel::Sheet::checkBackup() },
           Case { Command::transfer, AppModel::Sheet::transfer() } }) {
        // Cleared each time, so a sheet left by the previous case cannot pass for the one
        // expected.
        app.setSheet(std::nullopt);
        commands.action(c.command)->trigger();
        EXPECT_EQ(app.sheet(), c.sheet);
    }
    commands.action(Command::lock)->trigger();
    EXPECT_EQ(services.lock().state(), State::locked);
}

TEST_F(VaultCommandsTest, TheRegistryGivesTheActionsOfTheShownScreenInTheActiveWindow)
{
    QWidget screen(&window);
    window.setCentralWidget(&screen);
    window.show();
    window.activateWindow();
    // The registry answers for the active window only, so the test cannot go on until the window
    // system has activated it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    VaultActions actions;
    actions.copyPassword = [] {};
    FocusedVaultActions::shared().publish(&screen, actions);
    // Stops here if nothing is published, since the next line dereferences the optional.
    ASSERT_TRUE(FocusedVaultActions::shared().current().has_value());
    EXPECT_TRUE(bool(FocusedVaultActions::shared().current()->copyPassword));
    FocusedVaultActions::shared().withdraw(&screen);
    EXPECT_FALSE(FocusedVaultActions::shared().current().has_value());
    // `setCentralWidget` made the window owner of `screen`, which lives on the stack; this takes
    // it back before it goes out of scope.
    window.takeCentralWidget();
}

} // namespace
