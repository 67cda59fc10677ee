/*
 * Checks the application's start, its quitting, its settings window, the handling of a second
 * start and the opening of backup files. The fixture bundles fakes into the layers the application
 * is built from, so a test first prepares the keychain and settings, then constructs the
 * application, which reads them as it starts. Keyring and socket work finishes on other threads or
 * processes, so tests run the event loop with qWaitFor before they compare results. Three tests
 * launch the built executable as a child process, with its environment changed for that child
 * alone. Tests that change process-wide state, such as the shared backup record or the current
 * folder, put it back for those that follow.
 */
#include "app/shell/MoravelleMacApp.h"

#include "app/commands/SettingsLabels.h"
#include "app/settings/BackupHealthRow.h"
#include "app/settings/BackupPane.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/RootView.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "common/Clock.h"
#include "common/DateStyle.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "platform/events/SystemEvents.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "services/backup/BackupHealth.h"
#include "services/link/LinkService.h"
#include "support/ErrorMatchers.h"
#include "support/FakeIdleTime.h"
#include "support/FakeKeychain.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakeOwnerAuthenticator.h"
#include "support/FakePasteboard.h"
#include "support/FakeWindowSystem.h"
#include "support/IsolatedHome.h"
#include "support/ShellStandIns.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/lifecycle/VaultLockService.h"
#include "vault/store/ModelContainer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

// A keychain that logs each call, so the order of the keyring work shows. Called on the key
// store's worker.
class RecordingKeychain : public FakeKeychain
{
public:
    KeychainStatus probe(const KeychainQuery& query) override
    {
        // Logged before the fake does the work, so the list shows the order in which calls began,
        // and a later entry from the same worker means the earlier calls have returned.
        record(u"probe"_s);
        return FakeKeychain::probe(query);
    }
    KeychainStatus remove(const KeychainQuery& query) override
    {
        record(u"remove"_s);
        return FakeKeychain::remove(query);
    }
    // Returns a copy made under the lock, so a test can poll and compare the list while the worker
    // is still appending to it.
    QStringList calls()
    {
        std::lock_guard lock(m_logMutex);
        return m_calls;
    }

private:
    void record(const QString& call)
    {
        std::lock_guard lock(m_logMutex);
        m_calls.append(call);
    }

    // Guards m_calls, which the key store's worker appends to while the test thread reads it.
    std::mutex m_logMutex;
    QStringList m_calls;
};

// Writes a vault store whose schema version this build does not know.
void writeStoreOfAnotherVersion(const QString& path)
{
    // The returned container is dropped at the end of this statement, before the raw connection
    // below opens the same file. What remains is a complete store in which just the version row is
    // then changed, so a refusal can be put down to the version and not to a damaged file.
    makeVaultContainer(ModelConfiguration::atPath(path));
    SQLite::Database raw(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
    raw.exec("UPDATE Metadata SET value = '2.0.0' WHERE key = 'schemaVersion'");
}

// The application is a local of each test body, so it is destroyed before these members. That
// matters because the layers carry plain pointers to settings and clipboard, and their two
// factories capture the fixture itself.
class MoravelleMacAppTest : public ::testing::Test
{
protected:
    MoravelleMacApp::Layers layers()
    {
        MoravelleMacApp::Layers result;
        result.keychain = keychain;
        result.authenticator = authenticator;
        result.events = std::make_shared<SystemEvents>();
        result.idleTime = std::make_shared<FakeIdleTime>();
        result.windowSystem = std::make_shared<FakeWindowSystem>();
        result.settings = &settings;
        result.clipboard = &clipboard;
        // An in-memory store keeps the vault folder of the test home untouched. The log entry is
        // what lets a test compare the moment of opening with that of the notification centre.
        result.openStore = [this] {
            log.append(u"store"_s);
            return makeVaultContainer(ModelConfiguration::inMemory());
        };
        result.makeNotificationCenter = [this] {
            log.append(u"notifications"_s);
            auto center = std::make_unique<FakeNotificationCenter>();
            // The pointer is noted before ownership leaves with the return. It stays null if the
            // start fails before asking for a notification centre, which the test of the refused
            // store relies on.
            notificationCenter = center.get();
            return center;
        };
        return result;
    }

    // Declared before settings, whose file lies inside it: members are built from top to bottom
    // and destroyed in reverse, so the folder outlives the settings. The clipboard comes after the
    // pasteboard and settings it refers to for the same reason.
    QTemporaryDir settingsDir;
    Settings settings { settingsDir.filePath(u"settings.conf"_s) };
    QStringList log;
    std::shared_ptr<RecordingKeychain> keychain = std::make_shared<RecordingKeychain>();
    std::shared_ptr<FakeOwnerAuthenticator> authenticator = std::make_shared<FakeOwnerAuthenticator>();
    FakePasteboard pasteboard;
    ClipboardService clipboard { pasteboard, settings };
    FakeNotificationCenter* notificationCenter = nullptr;
};

TEST_F(MoravelleMacAppTest, FirstStartRunsInOrderAndWiresTheServices)
{
    // A key an earlier installation left behind, with no vault data beside it.
    ASSERT_FALSE(VaultKeyStore::vaultDataExists()) << "an earlier test left a vault in the home";
    // The launched flag is not set here, and together with the missing vault data that makes the
    // start treat this key as stale. The later-start test sets the flag and sees the same key
    // kept.
    keychain->put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, QByteArray(32, 'k'));

    MoravelleMacApp app(layers());

    // The store and the notification centre without waiting for the keyring; on the keyring, the
    // housekeeping (legacy item, stale key) before the lock service's probe.
    EXPECT_EQ(log, QStringList({ u"store"_s, u"notifications"_s }));
    // The keyring calls run on a worker, so the full count is awaited first; comparing at once
    // could see a shorter list. The third entry is the probe, and by then both removals have been
    // carried out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keychain->calls().size() == 3; }));
    EXPECT_EQ(keychain->calls(), QStringList({ u"remove"_s, u"remove"_s, u"probe"_s }));
    EXPECT_FALSE(keychain->value(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount));
    EXPECT_FALSE(app.services().lock().hasVault());
    // Awaited separately, since the flag may be written after the last keyring call has been
    // logged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings.boolean(VaultKeyStore::hasLaunchedKey); }));
    EXPECT_EQ(&NotificationCenter::current(), notificationCenter);

    // These compare addresses, not contents: the panels must hold the very objects the application
    // owns, or they would act on a second model or container.
    EXPECT_EQ(app.services().quickAccess().app(), &app.app());
    EXPECT_EQ(app.services().quickAccess().services(), &app.services());
    EXPECT_EQ(app.services().quickAccess().container(), app.container());
    ASSERT_NE(app.services().link(), nullptr);
    EXPECT_EQ(app.services().link()->store().service(), u"net.holmvarde.Moravelle-Mac.link-pairing"_s);
    EXPECT_EQ(app.services().remoteDragPanel().link(), app.services().link());
    EXPECT_EQ(app.services().remoteDragPanel().app(), &app.app());
    EXPECT_TRUE(app.services().remoteDragPanel().isObserving());

    QMainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), u"Moravelle"_s);
    EXPECT_EQ(window->size(), QSize(1280, 800));
    EXPECT_EQ(app.app().mainWindow(), window);
    // Construction builds the window but leaves it hidden, so a caller decides when it appears.
    EXPECT_FALSE(window->isVisible());
    app.showMainWindow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MoravelleMacAppTest, ALaterStartKeepsTheKeyAndKnowsTheVault)
{
    // Set before the application is built, because the start consults it when deciding whether the
    // key is stale. Without it the key would be removed and hasVault() would stay false.
    settings.setValue(VaultKeyStore::hasLaunchedKey, true);
    keychain->put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, QByteArray(32, 'k'));
    MoravelleMacApp app(layers());
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.services().lock().hasVault(); }));
    EXPECT_TRUE(keychain->value(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount));
}

TEST_F(MoravelleMacAppTest, AStoreOfAnotherVersionStopsTheStartWithoutAWindow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Vault.sqlite"_s);
    writeStoreOfAnotherVersion(path);
    // Just the store factory is replaced, so the fakes still cover everything else. It takes the
    // path by value because the layers are moved into the application.
    MoravelleMacApp::Layers fatal = layers();
    fatal.openStore = [path] { return makeVaultContainer(ModelConfiguration::atPath(path)); };

    // Widgets of earlier tests may still exist in this process, so the count is compared before
    // and after instead of with zero.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    try {
        MoravelleMacApp app(std::move(fatal));
        // Reached if the constructor returns normally. FAIL records the failure and returns from
        // the test; it does not throw, so the handler below sees nothing but the start's own
        // error.
        FAIL() << "started on a store of another version";
    } catch (const StartupError& error) {
        EXPECT_EQ(error.code(), StartupError::storeUnavailable);
        // The text joins the application's own prefix to the store's reason, so the user sees both
        // what failed and which version was found. A prefix match leaves the rest of the wording
        // open.
        EXPECT_TRUE(error.localizedDescription().startsWith(
            u"Could not open the vault database: The vault database has schema version 2.0.0"_s))
            << error.localizedDescription().toStdString();
    }
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    // The store is opened before the notification centre is made, so a refused store leaves that
    // factory uncalled.
    EXPECT_EQ(notificationCenter, nullptr);
}

// The program itself, on a fresh home whose store it cannot open.
TEST(MoravelleProgram, AStoreOfAnotherVersionEndsTheProgramWithTheMessage)
{
    QTemporaryDir home;
    // A copy of this process's environment: what is inserted below reaches the child and does not
    // alter the tests that run here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    IsolatedHome::apply(home.path(), environment);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Never the user's keyring or login manager.
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/moravelle-test-session-bus"_s);
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/moravelle-test-system-bus"_s);
    // The child works out its own paths from the isolated home, so the store has to lie exactly
    // where it will look. Elsewhere it would find no store and start normally.
    const QString groupDir = IsolatedHome::dataHome(home.path()) + u"/Moravelle/Group"_s;
    ASSERT_TRUE(QDir().mkpath(groupDir));
    writeStoreOfAnotherVersion(groupDir + u"/Vault.sqlite"_s);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MORAVELLE_EXECUTABLE), {});
    // Blocking is fine here, as the child needs no answer from this process. The tests of a second
    // start cannot wait this way.
    ASSERT_TRUE(program.waitForFinished(60000));
    // A normal exit with a non-zero code tells an orderly refusal from a crash, which would also
    // end the program without a window.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("Could not open the vault database: The vault database has "
                                                        "schema version 2.0.0"));
}

TEST_F(MoravelleMacAppTest, TheQuitRuleFollowsTheTrayAndTheShortcut)
{
    using WaysBack = AppDelegate::WaysBack;
    // The program stays alive if the icon is shown and its setting is on, or if the panel exists
    // and the shortcut is not exactly "off". For { false, true }, true, "off": the setting is on
    // but no icon is shown, and the panel has no shortcut, so it quits. With "optionShiftSpace"
    // instead, the panel alone keeps it running.
    struct Case
    {
        WaysBack shown;
        bool showsMenuBarExtra;
        const char* shortcut;
        bool quits;
    };
    const WaysBack both { true, true };
    const Case cases[] = {
        { both, true, "optionShiftSpace", false },
        { both, true, "off", false },
        { both, false, "off", true },
        { both, false, "optionShiftSpace", false },
        { both, false, "controlShiftSpace", false },
        { both, false, "controlOptionSpace", false },
        // Anything else reads as the default shortcut.
        { both, false, "Off", false },
        { both, false, "", false },
        // A tray icon that is not on screen, or a key with no panel to open, brings nothing back.
        { { false, true }, true, "off", true },
        { { false, true }, false, "off", true },
        { { false, true }, true, "optionShiftSpace", false },
        { { true, false }, false, "optionShiftSpace", true },
        { { true, false }, true, "optionShiftSpace", false },
        { {}, true, "optionShiftSpace", true },
    };
    // Gives both settings a default, which the two removals after the loop fall back on.
    registerDefaultSettings(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shortcut) + (c.showsMenuBarExtra ? " with tray" : " without tray")
                     + (c.shown.trayIcon ? ", icon shown" : ", no icon")
                     + (c.shown.quickAccessPanel ? ", panel" : ", no panel"));
        settings.setValue(SettingsKey::showsMenuBarExtra, c.showsMenuBarExtra);
        settings.setValue(SettingsKey::quickAccessShortcut, QString::fromLatin1(c.shortcut));
        EXPECT_EQ(AppDelegate::shouldTerminateAfterLastWindowClosed(settings, c.shown), c.quits);
    }
    // With nothing stored the registered defaults apply, and with both ways back present they keep
    // the program running.
    settings.remove(SettingsKey::showsMenuBarExtra);
    settings.remove(SettingsKey::quickAccessShortcut);
    EXPECT_FALSE(AppDelegate::shouldTerminateAfterLastWindowClosed(settings, both));
}

TEST_F(MoravelleMacAppTest, TheApplicationFollowsTheQuitRuleAsWaysBackAppear)
{
    MoravelleMacApp app(layers());
    // No tray icon and no Quick Access panel yet: the defaults keep nothing running unseen.
    EXPECT_FALSE(app.delegate().waysBack().trayIcon);
    EXPECT_FALSE(app.delegate().waysBack().quickAccessPanel);
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    settings.setValue(SettingsKey::quickAccessShortcut, u"off"_s);
    // The shortcut is off, so the tray icon alone turns the flag. This also shows that the
    // delegate recomputes it at once when the icon appears.
    app.delegate().setTrayIconShown(true);
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // The icon is still reported as shown, but the setting is now off, so it no longer counts and
    // the flag turns back.
    app.app().setShowsMenuBarExtra(false);
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    // A panel whose shortcut is off cannot be called up, so its arrival changes nothing.
    app.delegate().setQuickAccessPanelAvailable(true);
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    // A shortcut chosen elsewhere counts by the time the last window closes.
    settings.setValue(SettingsKey::quickAccessShortcut, u"controlShiftSpace"_s);
    // Emitted by hand in place of closing a window. The settings write above did not go through
    // the app model, so this signal is what makes the delegate read the shortcut again.
    emit qApp->lastWindowClosed();
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    app.app().setShowsMenuBarExtra(true);
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    // The flag belongs to the whole Qt application and outlives this test's objects, so it is set
    // back for the tests that follow.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

TEST_F(MoravelleMacAppTest, FileQuitEndsTheEventLoopWithTheVaultLockedAndTheWindowClosed)
{
    settings.setValue(VaultKeyStore::hasLaunchedKey, true);
    keychain->put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, QByteArray(32, 'k'));
    MoravelleMacApp app(layers());
    app.services().lock().unlock();
    // Unlocking completes asynchronously. Quitting before it is done would not show that an open
    // vault gets locked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.services().lock().state() == VaultLockService::State::unlocked; }));
    app.showMainWindow();

    QAction* quit = nullptr;
    // The action is looked up by its visible menu title and text, so the test takes the user's
    // route and fails if either is renamed.
    for (QAction* item : app.mainWindow()->menuBar()->actions()) {
        if (item->menu() && item->menu()->title() == u"&File"_s) {
            for (QAction* entry : item->menu()->actions()) {
                if (entry->text() == u"Quit"_s)
                    quit = entry;
            }
        }
    }
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(u"Ctrl+Q"_s));
    EXPECT_TRUE(quit->isEnabled());

    // Queued so that it fires inside exec(). Triggered directly, the quit would come before the
    // loop runs and would have no effect on it.
    QTimer::singleShot(0, quit, &QAction::trigger);
    // Only a safety net, should the quit not end the loop.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0);
    // Checked right after the loop has ended, with no further waiting: locking, clearing the
    // process-wide key and closing the window must all be done by then.
    EXPECT_EQ(app.services().lock().state(), VaultLockService::State::locked);
    EXPECT_FALSE(currentVaultKey.load());
    EXPECT_FALSE(app.mainWindow()->isVisible());
}

TEST_F(MoravelleMacAppTest, SettingsInTheFileMenuOpensOneSettingsWindowAtATime)
{
    MoravelleMacApp app(layers());
    QAction* open = nullptr;
    for (QAction* item : app.mainWindow()->menuBar()->actions()) {
        if (item->menu() && item->menu()->title() == u"&File"_s) {
            for (QAction* entry : item->menu()->actions()) {
                if (entry->text() == u"Settings…"_s)
                    open = entry;
            }
        }
    }
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(u"Ctrl+,"_s));
    EXPECT_EQ(app.settingsWindow(), nullptr);
    open->trigger();
    // A QPointer turns null when the widget is deleted, which is how the test later tells a
    // destroyed window from one that is merely hidden.
    QPointer<QWidget> window = app.settingsWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    open->trigger();
    EXPECT_EQ(app.settingsWindow(), window) << "the open one comes forward";

    // Closed, it is gone, and the next opening makes a new one.
    window->close();
    // Deletion may be left to the event loop, so it is awaited. If the window only hid, this would
    // time out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }));
    EXPECT_EQ(app.settingsWindow(), nullptr);
    app.showSettings();
    EXPECT_NE(app.settingsWindow(), nullptr);
}

// The settings window's backup pane shows the process's backup record and hands it the reminder choice.
TEST_F(MoravelleMacAppTest, TheBackupPaneFollowsTheSharedBackupRecord)
{
    int scheduled = 0;
    // Installed before the application is built, so the pane picks up this record. The callback
    // counts requests to schedule a reminder and schedules nothing.
    BackupHealth::resetShared(std::make_unique<BackupHealth>(settings, [&](std::optional<Timestamp>) { ++scheduled; }));
    // Declared after the counter and before the application, so on leaving the test the
    // application goes first, then this record, and last the counter its callback refers to.
    const auto reset = qScopeGuard([] { BackupHealth::resetShared(); });
    MoravelleMacApp app(layers());
    app.showSettings();
    auto* pane = app.settingsWindow()->findChild<BackupPane*>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->healthRow()->title(), u"No backup on this computer yet"_s);
    BackupHealth::shared().recordBackup(4, Clock::now());
    EXPECT_EQ(pane->healthRow()->detail(), u"4 items, "_s + DateStyle::abbreviated(QDate::currentDate()) + u"."_s);
    // A combo box emits activated for a choice by the user, not for a change made in code, so the
    // test emits it itself with the index of the entry whose value is 0.
    emit pane->reminderPicker()->activated(pane->reminderPicker()->findData(0));
    EXPECT_EQ(BackupHealth::shared().reminderDays(), 0);
    // Two calls over the whole test, which makes two changes to the record: the backup and the
    // reminder choice.
    EXPECT_EQ(scheduled, 2);
}

TEST(SingleInstance, OneClaimPerFolderAndALaterStartWakesTheFirst)
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy activated(&first, &SingleInstance::activationRequested);

    // The later start runs on its own thread, as it would in its own process.
    QFuture<std::pair<bool, bool>> later = QtConcurrent::run([path = folder.path()] {
        SingleInstance second(path);
        const bool claimed = second.claim();
        return std::pair { claimed, second.askRunningInstanceToActivate(10000) };
    });
    // Running the event loop here is what lets the first instance accept and answer the request.
    // The limit of 15 seconds exceeds the 10 given to the request, so the request times out first
    // and yields a result to check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.isFinished(); }, 15000));
    EXPECT_FALSE(later.result().first);
    EXPECT_TRUE(later.result().second);
    EXPECT_EQ(activated.count(), 1);
}

TEST(SingleInstance, ALaterStartHandsOverItsBackupFile)
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    // A name that a line-based message would break on.
    const QString path = folder.filePath(u"Backup\nof March ä.moravelle"_s);

    QFuture<bool> later = QtConcurrent::run([folder = folder.path(), path] {
        // It makes no claim first: handing over a path needs the folder's name and a listening
        // instance, not the lock.
        SingleInstance second(folder);
        return second.askRunningInstanceToOpen(path, 10000);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.isFinished(); }, 15000));
    EXPECT_TRUE(later.result());
    ASSERT_EQ(opened.count(), 1);
    // The newline and the non-ASCII letter arrive unchanged, so the path is encoded before it goes
    // into the line-based message.
    EXPECT_EQ(opened.at(0).at(0).toString(), path);
    // A file request is a message of its own and is not also reported as an activation.
    EXPECT_EQ(activated.count(), 0);
    EXPECT_FALSE(SingleInstance(folder.path()).askRunningInstanceToOpen(u"relative.moravelle"_s, 300))
        << "only absolute paths are sent";
}

// Whatever else reaches the socket is answered with nothing and asks for nothing.
TEST(SingleInstance, ARequestThatIsNotOursIsRefused)
{
    QTemporaryDir folder;
    SingleInstance first(folder.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy opened(&first, &SingleInstance::openRequested);
    QSignalSpy activated(&first, &SingleInstance::activationRequested);
    const QByteArray absolute = QByteArray("/tmp/a.moravelle").toBase64();
    // A valid request is "open", one space, the Base64 of an absolute path and a newline. Each
    // entry breaks one part of that, or cuts "activate" short or extends it. The length 8 keeps
    // the zero byte that would otherwise end the literal after "/tmp/a". The 9000 letters A are
    // valid Base64 but decode to 6750 zero bytes, which is no absolute path either.
    const QByteArray requests[] = {
        "open " + QByteArray("relative.moravelle").toBase64() + "\n",
        "open " + QByteArray("/tmp/a\0b", 8).toBase64() + "\n",
        "open \n",
        "open *not base64*\n",
        "open  " + absolute + "\n",
        "OPEN " + absolute + "\n",
        "open " + absolute + "\r\n",
        "open " + absolute,
        "activate",
        "activate please\n",
        "open " + QByteArray(9000, 'A') + "\n",
    };
    for (const QByteArray& request : requests) {
        SCOPED_TRACE(request.left(40).toStdString());
        QFuture<QByteArray> answer = QtConcurrent::run([path = folder.filePath(u"instance.socket"_s), request] {
            QLocalSocket socket;
            socket.connectToServer(path);
            // A distinct text, since an empty answer is what counts as a refusal: a failed
            // connection must not pass for one.
            if (!socket.waitForConnected(10000))
                return QByteArray("no connection");
            socket.write(request);
            socket.waitForBytesWritten(10000);
            QByteArray received;
            // Ends when the server closes the connection or stays silent for a second, which
            // bounds the entries without a final newline. The read after the loop collects
            // whatever is still buffered.
            while (socket.waitForReadyRead(1000))
                received += socket.readAll();
            return received + socket.readAll();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 15000));
        EXPECT_EQ(answer.result(), QByteArray());
    }
    // Checked after all requests, so a signal raised late by an early one is counted too.
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(activated.count(), 0);
}

TEST(SingleInstance, TheFolderIsFreeAgainOnceTheFirstHasGone)
{
    QTemporaryDir folder;
    {
        SingleInstance first(folder.path());
        ASSERT_TRUE(first.claim());
    }
    SingleInstance next(folder.path());
    EXPECT_TRUE(next.claim());
    // Nor does a lock file that a start which crashed left behind hold a later one back.
    QTemporaryDir crashed;
    QFile leftOver(crashed.filePath(u"instance.lock"_s));
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    // The file exists with plausible contents, but no running instance holds it. A claim must
    // therefore not fail merely because the file is there.
    leftOver.write("4242\nmoravelle\n");
    leftOver.close();
    SingleInstance afterCrash(crashed.path());
    EXPECT_TRUE(afterCrash.claim());
    // Nobody listens any more under a folder whose instance has gone.
    QTemporaryDir empty;
    SingleInstance orphan(empty.path());
    // With no listener the request reports false within its short limit, so a caller can tell that
    // nobody took it over.
    EXPECT_FALSE(orphan.askRunningInstanceToActivate(300));
}

TEST_F(MoravelleMacAppTest, ASecondProgramStartShowsTheRunningWindowAndEnds)
{
    MoravelleMacApp app(layers());
    // This process plays the running instance. The child inherits its environment and so arrives
    // at the same data folder, which is where the two meet.
    SingleInstance instance(AppPaths::dataDir());
    ASSERT_TRUE(instance.claim());
    QObject::connect(&instance, &SingleInstance::activationRequested, &app, &MoravelleMacApp::showMainWindow);
    ASSERT_FALSE(app.mainWindow()->isVisible());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/moravelle-test-session-bus"_s);
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/moravelle-test-system-bus"_s);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(MORAVELLE_EXECUTABLE), {});
    // The child waits for an answer that this process gives from its event loop. A blocking
    // waitForFinished() would stop that loop and leave both waiting on each other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    // Handing over to a running instance counts as success, so the second program ends with 0 and
    // not with an error code.
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

TEST_F(MoravelleMacAppTest, ASecondProgramStartHandsOverItsBackupFile)
{
    QTemporaryDir files;
    const QString backup = files.filePath(u"Vault.moravelle"_s);
    // An empty file is enough, because this test goes no further than the request for the restore
    // sheet. The temporary QFile closes it at the end of the statement.
    QFile(backup).open(QIODevice::WriteOnly);
    MoravelleMacApp app(layers());
    SingleInstance instance(AppPaths::dataDir());
    ASSERT_TRUE(instance.claim());
    // Connects the instance's requests to the application. It has to happen before the child
    // starts, or the request would arrive with nobody listening to the signal.
    app.answerLaterStarts(instance);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path=/nonexistent/moravelle-test-session-bus"_s);
    environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path=/nonexistent/moravelle-test-system-bus"_s);
    QProcess second;
    second.setProcessEnvironment(environment);
    // Named relative to the second program's folder, which the running one does not share.
    second.setWorkingDirectory(files.path());
    second.start(QStringLiteral(MORAVELLE_EXECUTABLE), { u"Vault.moravelle"_s });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The child was given a bare file name, so equality with the full path shows that it resolved
    // the name itself before sending it.
    EXPECT_EQ(app.app().sheet(), AppModel::Sheet::restore(QUrl::fromLocalFile(backup)));
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

TEST(MoravelleMacAppArguments, OnlyARegularFileIsTakenAsTheBackupFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"Vault.moravelle"_s);
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.moravelle"_s));
    ASSERT_TRUE(QFile::link(file, dir.filePath(u"link.moravelle"_s)));
    // A named pipe exists and can be opened like a file, but reading from it could block for want
    // of a writer, so existence alone must not qualify an argument.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(u"pipe.moravelle"_s)).constData(), 0600), 0);
    const QString program = u"moravelle"_s;
    struct Case
    {
        QStringList arguments;
        std::optional<QString> taken;
    };
    // The first argument after the program name decides, and later ones are ignored. A link to a
    // regular file is accepted under its own path, not its target's, while a missing file, a
    // folder and a pipe all give nothing.
    const Case cases[] = {
        { { program }, std::nullopt },
        { { program, QString() }, std::nullopt },
        { { program, file }, file },
        { { program, file, u"--extra"_s }, file },
        { { program, dir.filePath(u"link.moravelle"_s) }, dir.filePath(u"link.moravelle"_s) },
        { { program, dir.filePath(u"missing.moravelle"_s) }, std::nullopt },
        { { program, dir.filePath(u"folder.moravelle"_s) }, std::nullopt },
        { { program, dir.filePath(u"pipe.moravelle"_s) }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        EXPECT_EQ(MoravelleMacApp::backupFileArgument(c.arguments), c.taken);
    }
    // A relative name is made absolute against the folder the program was started in.
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(MoravelleMacApp::backupFileArgument({ program, u"Vault.moravelle"_s }), file);
    // The current folder is shared by the whole process, and the temporary one is deleted when
    // this test ends.
    QDir::setCurrent(started);
}

// The sheet belongs to the main window, which shows the vault only once it is unlocked: the
// request waits in the app model until then.
TEST_F(MoravelleMacAppTest, ABackupFileOpensTheRestoreSheetOnceTheVaultIsUnlocked)
{
    // Registered before the application builds its views and kept for the whole test. The cast to
    // ShellStandIns::Sheet further down depends on it.
    const auto standIns = ShellStandIns::registerAll();
    QTemporaryDir files;
    const QString backup = files.filePath(u"Vault.moravelle"_s);
    QFile(backup).open(QIODevice::WriteOnly);
    settings.setValue(VaultKeyStore::hasLaunchedKey, true);
    keychain->put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, QByteArray(32, 'k'));
    MoravelleMacApp app(layers());
    app.showMainWindow();
    auto* root = qobject_cast<RootView*>(app.mainWindow()->centralWidget());
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->lockView(), nullptr);

    // A missing file, a folder and a relative name each leave the model without a sheet. The
    // relative one names a file that does exist in the temporary folder, but openBackupFile()
    // takes absolute paths, unlike the command line, which resolves them first.
    for (const QString& ignored : { files.filePath(u"missing.moravelle"_s), files.path(), u"Vault.moravelle"_s }) {
        app.openBackupFile(ignored);
        EXPECT_EQ(app.app().sheet(), std::nullopt) << ignored.toStdString();
    }
    app.openBackupFile(backup);
    EXPECT_EQ(app.app().sheet(), AppModel::Sheet::restore(QUrl::fromLocalFile(backup)));
    // The request is already in the model while the view that could show it does not exist yet. It
    // must survive until unlocking creates that view.
    EXPECT_EQ(root->mainWindowView(), nullptr);

    app.services().lock().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->mainWindowView() != nullptr; }));
    auto* sheet = dynamic_cast<ShellStandIns::Sheet*>(root->mainWindowView()->sheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), AppModel::Sheet::Kind::restore);
    EXPECT_EQ(sheet->initialURL(), QUrl::fromLocalFile(backup));
    app.services().lock().lock();
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->lockView() != nullptr; }));
    // Locking also drops the request, so the same restore sheet does not come up again at the next
    // unlock.
    EXPECT_EQ(app.app().sheet(), std::nullopt);
}

// What a run killed in the middle of its writes left: the start removes it from every folder it
// writes to, and keeps every file of the vault and of the user's.
TEST(MoravelleLaunch, TheLeftoversOfADeadRunGoAndEveryFileTheVaultKeepsStays)
{
    const QString vault = AppPaths::vaultDir();
    const QString photos = photoFolder();
    const QString autoFill = AutoFillSharedStore().directory();
    const QString tmp = AppPaths::tmpDir();
    ASSERT_TRUE(QDir().mkpath(photos));
    ASSERT_TRUE(QDir().mkpath(autoFill));
    // An ASSERT inside a lambda returns from the lambda alone: a file that cannot be created is
    // reported, and the loop goes on with the next one.
    const auto plant = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("sealed bytes");
    };
    // These sit beside the leftovers to show that removal goes by name. A leading dot is not
    // enough to lose ".hidden", and the text file in the temporary folder stays, so that folder is
    // not simply emptied.
    const QStringList kept { vault + u"/recordings.json"_s, vault + u"/6B1F0E2A-0C4D-4E7F-9A1B-2C3D4E5F6A7B.audioenc"_s,
                             vault + u"/.hidden"_s,         photos + u"/P.imgenc"_s,
                             photos + u"/P.thmbenc"_s,      autoFill + u"/credentials.enc"_s,
                             tmp + u"/SharedPhotos.txt"_s };
    // An interrupted write leaves a dot, the target's name, another dot and six characters:
    // "recordings.json" becomes ".recordings.json.k3Jd9Q". The last two follow the names of
    // temporary exports instead, one with a long identifier and one with six characters.
    const QStringList leftovers { vault + u"/.recordings.json.k3Jd9Q"_s,
                                  vault + u"/.6B1F0E2A-0C4D-4E7F-9A1B-2C3D4E5F6A7B.audioenc.Zx81aB"_s,
                                  vault + u"/.recordings-trash.json.a1b2c3"_s,
                                  photos + u"/.Q.imgenc.0Oo0Oo"_s,
                                  photos + u"/.Q.thmbenc.Pp9Pp9"_s,
                                  AppPaths::groupDir() + u"/.Vault.json.aaaaaa"_s,
                                  autoFill + u"/.credentials.enc.ZZZZZZ"_s,
                                  tmp + u"/Moravelle-Link-0F7E5D3C-2B1A-4C9D-8E7F-6A5B4C3D2E1F.moravelle"_s,
                                  tmp + u"/Moravelle-Backup-Ab12Cd.moravelle"_s };
    // The tests after this one find the home as they would on a new account.
    const auto cleanUp = qScopeGuard([] { QDir(AppPaths::dataDir()).removeRecursively(); });
    for (const QString& path : kept + leftovers)
        plant(path);

    // Static, so it works on the folders without an application or an open store.
    MoravelleMacApp::removeLeftovers();

    for (const QString& path : kept)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
}

TEST(SettingsLabels, AutoLockAndClipboardChoices)
{
    // The values -1 and 0 have wording of their own. Others below 60 are given in seconds, so 59
    // stays "59 Seconds" and -5 passes through as it is. From 60 on the label counts minutes: 300
    // / 60 gives 5.
    const std::pair<qint64, const char*> autoLock[] = {
        { -1, "Never" },
        { 0, "Immediately" },
        { 30, "After 30 Seconds" },
        { 59, "After 59 Seconds" },
        { 60, "After 1 Minute" },
        { 90, "After 1 Minutes" },
        { 300, "After 5 Minutes" },
        { 900, "After 15 Minutes" },
        { -5, "After -5 Seconds" },
    };
    for (const auto& [seconds, label] : autoLock)
        EXPECT_EQ(autoLockLabel(seconds), QLatin1String(label)) << seconds;
    // Here 0 means never, whereas for the auto-lock it means at once, so the two label functions
    // cannot be swapped. These labels also stay in seconds: 120 is not turned into minutes.
    const std::pair<qint64, const char*> clipboard[] = {
        { 0, "Never" },
        { 30, "After 30 Seconds" },
        { 90, "After 90 Seconds" },
        { 120, "After 120 Seconds" },
    };
    for (const auto& [seconds, label] : clipboard)
        EXPECT_EQ(clipboardClearLabel(seconds), QLatin1String(label)) << seconds;
}

} // namespace
