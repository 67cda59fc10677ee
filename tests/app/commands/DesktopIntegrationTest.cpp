/*
 * Tests the settings that reach out to the desktop: the quick access shortcut's stored names, the
 * global hot key where no key can be grabbed, the login item and the updater. The login item is
 * driven twice, first through a fake service whose reports the test sets, then through real
 * autostart files in a temporary config directory. Both the hot key and the updater are shared
 * objects, and the hot key is reset around its test so no state carries over.
 */
#include "app/commands/AppUpdater.h"
#include "app/commands/GlobalHotKey.h"
#include "app/commands/LoginItem.h"
#include "app/commands/QuickAccessShortcut.h"
#include "platform/loginitem/XdgAutostartService.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "support/FakeLoginItemService.h"
#include "vault/lifecycle/VaultKeyStore.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

TEST(QuickAccessShortcut, RawValuesAndModifiers)
{
    const struct
    {
        QuickAccessShortcut shortcut;
        QString raw;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        { QuickAccessShortcut::optionShiftSpace, u"optionShiftSpace"_s, Qt::AltModifier | Qt::ShiftModifier },
        { QuickAccessShortcut::controlOptionSpace, u"controlOptionSpace"_s, Qt::ControlModifier | Qt::AltModifier },
        { QuickAccessShortcut::controlShiftSpace, u"controlShiftSpace"_s, Qt::ControlModifier | Qt::ShiftModifier },
        { QuickAccessShortcut::off, u"off"_s, {} },
    };
    // Stops before the loop if the lengths differ, as one index walks both lists. The table must
    // also keep the order of `allQuickAccessShortcuts`.
    ASSERT_EQ(std::size(cases), allQuickAccessShortcuts.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allQuickAccessShortcuts[i], cases[i].shortcut);
        EXPECT_EQ(rawValue(cases[i].shortcut), cases[i].raw);
        EXPECT_EQ(quickAccessShortcutFromRawValue(cases[i].raw), cases[i].shortcut);
        EXPECT_EQ(quickAccessModifiers(cases[i].shortcut), cases[i].modifiers);
    }
    // Raw values match exactly: empty text, another case, a trailing space and an unknown name are
    // refused, not trimmed or corrected.
    for (const QString& text : { u""_s, u"Off"_s, u"optionShiftSpace "_s, u"commandSpace"_s })
        EXPECT_FALSE(quickAccessShortcutFromRawValue(text)) << qPrintable(text);
}

// No X11 here (offscreen), as under Wayland: a shortcut is refused, and off is always fine.
TEST(GlobalHotKeyWithoutX11, ReportsTheShortcutUnavailable)
{
    GlobalHotKey::resetShared();
    GlobalHotKey& hotKey = GlobalHotKey::shared();
    EXPECT_FALSE(hotKey.isUnavailable());
    // A refusal sets only the unavailable flag. Choosing off then clears it, since nothing is
    // being asked for that could be refused.
    hotKey.registerShortcut(QuickAccessShortcut::optionShiftSpace, [] {});
    EXPECT_TRUE(hotKey.isUnavailable());
    EXPECT_FALSE(hotKey.isRegistered());
    hotKey.registerShortcut(QuickAccessShortcut::off, [] {});
    EXPECT_FALSE(hotKey.isUnavailable());
    GlobalHotKey::resetShared();
}

TEST(LoginItem, ShowsWhatTheDesktopReportsAfterEachChange)
{
    // The test keeps its own pointer to the service so it can change what the desktop reports
    // behind the item's back.
    auto service = std::make_shared<FakeLoginItemService>();
    service->current = LoginItemService::enabled;
    LoginItem item(service);
    EXPECT_TRUE(item.isEnabled());
    EXPECT_FALSE(item.needsApproval());
    EXPECT_FALSE(item.errorMessage());

    // Held for approval: not enabled, though that was asked.
    service->current = LoginItemService::notRegistered;
    service->statusAfterRegister = LoginItemService::requiresApproval;
    // The item learns of an outside change through `refresh`. Doing it before the spy is attached
    // leaves just the change caused by `setEnabled` to be counted.
    item.refresh();
    QSignalSpy approval(&item, &LoginItem::needsApprovalChanged);
    item.setEnabled(true);
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(item.needsApproval());
    EXPECT_EQ(approval.size(), 1);

    // Neither status may be mistaken for a pending approval.
    for (LoginItemService::Status status : { LoginItemService::notRegistered, LoginItemService::notFound }) {
        service->current = status;
        item.refresh();
        EXPECT_FALSE(item.isEnabled());
        EXPECT_FALSE(item.needsApproval());
    }

    // A failed removal keeps its description; the flags follow the desktop all the same.
    service->current = LoginItemService::enabled;
    service->failure = LoginItemError(LoginItemError::unregisterFailed, u"Permission denied"_s);
    item.setEnabled(false);
    // The message joins the app's own sentence with the description carried by the service's
    // error.
    EXPECT_EQ(item.errorMessage(), u"Moravelle could not be removed from the login items. Permission denied"_s);
    EXPECT_TRUE(item.isEnabled());

    // The next attempt starts without the old message.
    service->failure.reset();
    item.setEnabled(false);
    EXPECT_FALSE(item.errorMessage());
    EXPECT_FALSE(item.isEnabled());
}

TEST(LoginItem, OnTheDesktopsAutostartEntry)
{
    QTemporaryDir config;
    // The variable belongs to the whole process, so it must be put back for later tests.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // The entry is named after the bundle identifier, which ties the file to this app.
    const QString entry = config.filePath(u"autostart/"_s + VaultKeyStore::bundleIdentifier + u".desktop"_s);
    {
        // The inner scope ends the item's life while the temporary directory is still the config
        // home.
        LoginItem item;
        EXPECT_FALSE(item.isEnabled());
        item.setEnabled(true);
        EXPECT_TRUE(item.isEnabled());
        EXPECT_TRUE(QFileInfo(entry).isFile());
        // A new item, as a settings pane shown again would make, reads the same state.
        EXPECT_TRUE(LoginItem().isEnabled());
        item.setEnabled(false);
        EXPECT_FALSE(item.isEnabled());
        EXPECT_FALSE(QFileInfo::exists(entry));
        EXPECT_FALSE(item.errorMessage());
    }
    // If the variable was unset, `saved` is empty, and the XDG rules treat an empty value like an
    // unset one. The checks above are EXPECTs, so a failed one still reaches this line.
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(AppUpdater, NeverRunsSoItsControlsStayHidden)
{
    AppUpdater& updater = AppUpdater::shared();
    // Starting twice must change nothing: the updater stays stopped, and the setters below leave
    // both flags false.
    updater.start();
    updater.start();
    EXPECT_FALSE(updater.isRunning());
    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.setAutomaticallyChecks(true);
    updater.setAutomaticallyDownloads(true);
    EXPECT_FALSE(updater.automaticallyChecks());
    EXPECT_FALSE(updater.automaticallyDownloads());
}

} // namespace
