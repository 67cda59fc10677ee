#include "app/commands/VaultCommands.h"
#include "app/kit/ToastOverlay.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/RootView.h"
#include "app/shell/SheetRegistry.h"
#include "app/shell/lock/LockView.h"
#include "app/shell/lock/LockViewModel.h"
#include "app/sidebar/SidebarView.h"
#include "app/sidebar/SidebarViewModel.h"
#include "common/Clock.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/paths/AppPaths.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakeWindowSystem.h"
#include "support/LockServiceFixture.h"
#include "support/ShellStandIns.h"
#include "vault/lifecycle/VaultMaintenance.h"
#include "vault/store/ModelContainer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using State = VaultLockService::State;
using Sheet = AppModel::Sheet;

class ShellViewsTest : public ::testing::Test, public LockServiceFixture
{
protected:
    ShellViewsTest() { NotificationCenter::setCurrent(&notifications); }
    ~ShellViewsTest() override
    {
        window.reset();
        NotificationCenter::setCurrent(nullptr);
        // Lists written here would read as a vault without its key to the tests after this one.
        currentVaultKey.clear();
        QDir(AppPaths::vaultDir()).removeRecursively();
    }

    // The main window as the application builds it.
    RootView& showRoot()
    {
        window = std::make_unique<QMainWindow>();
        auto* root = new RootView(app, services, container->mainContext(), settings);
        window->setCentralWidget(root);
        window->resize(1280, 800);
        window->show();
        QCoreApplication::processEvents();
        return *root;
    }
    RootView& root() { return *static_cast<RootView*>(window->centralWidget()); }

    void unlockThroughTheLockScreen()
    {
        ASSERT_NE(root().lockView(), nullptr);
        if (services.lock().state() != State::unlocking)
            root().lockView()->viewModel().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return root().mainWindowView() != nullptr; }));
        QCoreApplication::processEvents();
    }

    void addRecording()
    {
        services.audio().addRecording(QByteArray("sound"), QStringLiteral("Memo"), std::nullopt, 1.5, false);
        ASSERT_EQ(services.audio().recordings().size(), 1);
    }

    decltype(ShellStandIns::registerAll()) standIns = ShellStandIns::registerAll();
    FakeNotificationCenter notifications;
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    FakeWindowSystem windowSystem;
    AppServices services { keyStore, events, idle, settings, clipboard, windowSystem };
    AppModel app { settings };
    std::unique_ptr<QMainWindow> window;
};

TEST_F(ShellViewsTest, TheRootShowsTheLockScreenExactlyWhileNotUnlocked)
{
    RootView& view = showRoot();
    EXPECT_EQ(window->minimumSize(), QSize(960, 600).expandedTo(window->minimumSize()));
    EXPECT_GE(window->minimumSizeHint().width(), 960);
    ASSERT_NE(view.lockView(), nullptr);
    EXPECT_EQ(view.mainWindowView(), nullptr);
    EXPECT_EQ(app.mainWindow(), window.get());

    unlockThroughTheLockScreen();
    EXPECT_EQ(view.lockView(), nullptr);
    MainWindowView* first = view.mainWindowView();

    // The toolbar's lock button.
    first->lockAction()->trigger();
    EXPECT_EQ(services.lock().state(), State::locked);
    ASSERT_NE(view.lockView(), nullptr);
    EXPECT_EQ(view.mainWindowView(), nullptr);
    EXPECT_EQ(first->lockAction()->toolTip(),
              QStringLiteral("Lock Moravelle (%1)").arg(LockViewModel::lockShortcutText()));

    // A lock the user asked for waits for the user: the prompt that would come by itself is posted
    // when the screen shows, and none is.
    QCoreApplication::processEvents();
    EXPECT_EQ(authenticator.prompts, 1);
    EXPECT_EQ(services.lock().state(), State::locked);
    unlockThroughTheLockScreen();
    EXPECT_EQ(authenticator.prompts, 2);

    // A lock the service makes itself (sleep) brings the prompt at once; a new main window follows.
    emit events.willSleep();
    ASSERT_NE(view.lockView(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.mainWindowView() != nullptr; }));
    EXPECT_EQ(authenticator.prompts, 3);

    // Locked on request while the window was closed: opening it again is the user coming back.
    window->hide();
    services.lock().lock();
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.mainWindowView() != nullptr; }));
    EXPECT_EQ(authenticator.prompts, 4);

    // An unlock asked for while unlocked passes through unlocking and back, however quickly;
    // the content follows the state it ends in.
    for (int round = 0; round < 5; ++round) {
        app.setSheet(Sheet::backup()); // closing it on the way runs the event loop
        services.lock().unlock();
        ASSERT_TRUE(QTest::qWaitFor([&] { return services.lock().state() == State::unlocked; }));
        QCoreApplication::processEvents();
        EXPECT_NE(view.mainWindowView(), nullptr);
        EXPECT_EQ(view.lockView(), nullptr);
    }
}

TEST_F(ShellViewsTest, LeavingUnlockedClosesTheSheetAndEmptiesTheAudioLists)
{
    showRoot();
    unlockThroughTheLockScreen();
    addRecording();

    // Locking, and an unlock asked for while unlocked (through unlocking and back), both count.
    for (const bool relock : { true, false }) {
        SCOPED_TRACE(relock);
        app.setSheet(Sheet::backup());
        QPointer<QDialog> sheet = root().mainWindowView()->sheet();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());

        {
            // Holds the unlock's first keychain call, so the vault stays out of the unlocked state.
            std::lock_guard keychainBusy(keychain.mutex);
            if (relock)
                services.lock().lock();
            else
                services.lock().unlock();
            EXPECT_NE(services.lock().state(), State::unlocked);
            EXPECT_FALSE(app.sheet().has_value());
            EXPECT_TRUE(services.audio().recordings().isEmpty());
            EXPECT_TRUE(!sheet || !sheet->isVisible());
            EXPECT_NE(root().lockView(), nullptr);
        }
        unlockThroughTheLockScreen();
        // The reload after the unlock brings the stored recording back.
        EXPECT_EQ(services.audio().recordings().size(), 1);
    }
}

TEST_F(ShellViewsTest, MaintenanceRunsBeforeTheAudioReloadOncePerUnlock)
{
    // A recording deleted 40 days ago: the maintenance purges it from the stored trash list, so it
    // is back in memory only if the lists were read before the maintenance ran.
    putVaultKey();
    currentVaultKey.store(*SymmetricKey::fromBytes(QByteArray(32, 'k')));
    AudioItem expired;
    expired.id = QStringLiteral("0C5B1F1E-4D1A-4A57-9B8C-2D9E6A1F3B40");
    expired.title = QStringLiteral("Old");
    expired.deletedAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addDays(-40));
    AudioItem recent = expired;
    recent.id = QStringLiteral("6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    recent.deletedAt = Timestamp::fromDateTime(QDateTime::currentDateTime().addDays(-2));
    ASSERT_TRUE(writeSealedAudioList({ expired, recent }, AudioLibrary::deletedRecordingsFile));
    currentVaultKey.clear();
    services.lock().setHasVault(true);

    QSignalSpy reloads(&services.audio(), &AudioLibrary::groupsChanged);
    showRoot(); // prompts at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return root().mainWindowView() != nullptr; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads.count() == 1; }));
    ASSERT_EQ(services.audio().deletedRecordings().size(), 1);
    EXPECT_EQ(services.audio().deletedRecordings().constFirst().id, recent.id);
    QTest::qWait(50);
    EXPECT_EQ(reloads.count(), 1);

    // Lock (clearing the lists) and unlock again: one more run.
    services.lock().lock();
    const int afterLock = reloads.count();
    unlockThroughTheLockScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads.count() == afterLock + 1; }));
    QTest::qWait(50);
    EXPECT_EQ(reloads.count(), afterLock + 1);
    EXPECT_EQ(services.audio().deletedRecordings().size(), 1);
}

TEST_F(ShellViewsTest, TheAfterUnlockWorkRunsOncePerGenerationWhileShown)
{
    services.lock().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return services.lock().state() == State::unlocked; }));
    MainWindowView view(app, services, container->mainContext());
    std::vector<qint64> runs;
    view.setAfterUnlockWork([&] { runs.push_back(services.lock().unlockGeneration()); });
    QTest::qWait(20);
    EXPECT_TRUE(runs.empty()); // not before it is shown

    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 1; }));
    view.hide();
    view.show();
    QTest::qWait(50);
    EXPECT_EQ(runs, std::vector<qint64> { 1 });

    // A new generation while shown runs it again, once.
    services.lock().unlock();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 2; }));
    QTest::qWait(50);
    EXPECT_EQ(runs, (std::vector<qint64> { 1, 2 }));
}

TEST_F(ShellViewsTest, SheetsAreRoutedByTheModelAndClosingOneClearsIt)
{
    showRoot();
    unlockThroughTheLockScreen();
    MainWindowView* view = root().mainWindowView();
    const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/tmp/vault.moravelle"));

    struct Case
    {
        Sheet sheet;
        Sheet::Kind kind;
        std::optional<QUrl> url;
    };
    const Case cases[] = {
        { Sheet::restore(archive), Sheet::Kind::restore, archive },
        { Sheet::restore(), Sheet::Kind::restore, std::nullopt },
        { Sheet::checkBackup(), Sheet::Kind::checkBackup, std::nullopt },
        { Sheet::backup(), Sheet::Kind::backup, std::nullopt },
        { Sheet::transfer(), Sheet::Kind::transfer, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet.id().toStdString());
        app.setSheet(c.sheet);
        auto* sheet = dynamic_cast<ShellStandIns::Sheet*>(view->sheet());
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->kind(), c.kind);
        EXPECT_EQ(sheet->initialURL(), c.url);

        // Esc closes it and leaves no sheet asked for; the same request opens it again.
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(app.sheet().has_value());
        EXPECT_EQ(view->sheet(), nullptr);
        app.setSheet(c.sheet);
        ASSERT_NE(view->sheet(), nullptr);
        EXPECT_TRUE(view->sheet()->isVisible());

        // Cleared elsewhere, it closes.
        QPointer<QDialog> open = view->sheet();
        app.setSheet(std::nullopt);
        EXPECT_EQ(view->sheet(), nullptr);
        EXPECT_TRUE(!open || !open->isVisible());
    }

    // Another sheet asked for while one is open takes its place.
    app.setSheet(Sheet::backup());
    QPointer<QDialog> backup = view->sheet();
    app.setSheet(Sheet::transfer());
    EXPECT_TRUE(!backup || !backup->isVisible());
    EXPECT_EQ(dynamic_cast<ShellStandIns::Sheet*>(view->sheet())->kind(), Sheet::Kind::transfer);
    EXPECT_EQ(app.sheet(), Sheet::transfer());
}

TEST_F(ShellViewsTest, ASheetIsMadeByItsMakerAndAKindWithoutOneOpensNothing)
{
    const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/tmp/vault.moravelle"));
    std::optional<Sheet> madeFor;
    SheetRegistry::add(Sheet::Kind::restore,
                       [&](const SheetEnvironment& environment, const Sheet& sheet, QWidget* parent) -> QDialog* {
                           EXPECT_EQ(&environment.app, &app);
                           EXPECT_EQ(&environment.services, &services);
                           EXPECT_EQ(&environment.context, &container->mainContext());
                           madeFor = sheet;
                           auto* dialog = new QDialog(parent);
                           dialog->setObjectName(QStringLiteral("registeredRestore"));
                           return dialog;
                       });
    showRoot();
    unlockThroughTheLockScreen();
    MainWindowView* view = root().mainWindowView();

    app.setSheet(Sheet::restore(archive));
    ASSERT_NE(view->sheet(), nullptr);
    EXPECT_EQ(view->sheet()->objectName(), QStringLiteral("registeredRestore"));
    EXPECT_TRUE(view->sheet()->isVisible());
    EXPECT_EQ(madeFor, Sheet::restore(archive));
    QTest::keyClick(view->sheet(), Qt::Key_Escape);
    EXPECT_FALSE(app.sheet().has_value());

    // A kind that nothing makes leaves no sheet open and no request waiting.
    SheetRegistry::add(Sheet::Kind::backup, {});
    app.setSheet(Sheet::backup());
    EXPECT_EQ(view->sheet(), nullptr);
    EXPECT_FALSE(app.sheet().has_value());
}

TEST_F(ShellViewsTest, TheLockKeyLocksFromASheetAndFromTheGroupPrompt)
{
    showRoot();
    VaultCommands commands(app, services.lock(), window->menuBar());
    unlockThroughTheLockScreen();
    // The key goes to whatever has the focus in the dialog that is open, as the keyboard's would.
    const auto pressLockIn = [](QWidget* dialog) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && focused->window() == dialog ? focused : dialog, Qt::Key_L,
                        Qt::MetaModifier | Qt::ControlModifier);
    };

    app.setSheet(Sheet::backup());
    QPointer<QDialog> sheet = root().mainWindowView()->sheet();
    ASSERT_TRUE(sheet);
    pressLockIn(sheet);
    EXPECT_EQ(services.lock().state(), State::locked);
    EXPECT_FALSE(app.sheet().has_value());
    EXPECT_TRUE(!sheet || !sheet->isVisible());

    // Locked by the key, the lock screen waits for the user; then the group-name prompt, with the
    // focus in its field.
    unlockThroughTheLockScreen();
    SidebarView* sidebar = root().mainWindowView()->sidebar();
    sidebar->viewModel().beginCreate(VaultSection::passwords);
    QPointer<QDialog> prompt = sidebar->promptDialog();
    ASSERT_TRUE(prompt);
    pressLockIn(prompt);
    EXPECT_EQ(services.lock().state(), State::locked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt || !prompt->isVisible(); }));
}

TEST_F(ShellViewsTest, AChoiceWithinTheSameSectionKeepsTheScreen)
{
    app.setSelection(SidebarSelection::vault(VaultSection::passwords));
    showRoot();
    unlockThroughTheLockScreen();
    MainWindowView* view = root().mainWindowView();
    QPointer<QWidget> passwords = view->detail();
    auto screen = [&] { return dynamic_cast<ShellStandIns::Screen*>(view->detail()); };
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->section(), VaultSection::passwords);

    for (const SidebarSelection& selection :
         { SidebarSelection::group(VaultSection::passwords, QStringLiteral("A1")),
           SidebarSelection::ungrouped(VaultSection::passwords), SidebarSelection::trash(VaultSection::passwords) }) {
        app.setSelection(selection);
        EXPECT_EQ(view->detail(), passwords.data());
        EXPECT_EQ(screen()->selection(), selection);
    }

    app.setSelection(SidebarSelection::trash(VaultSection::notes));
    EXPECT_NE(view->detail(), passwords.data());
    EXPECT_EQ(screen()->section(), VaultSection::notes);
    EXPECT_EQ(screen()->selection(), SidebarSelection::trash(VaultSection::notes));
    EXPECT_TRUE(view->isTransitioning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !passwords; }));
    EXPECT_FALSE(view->isTransitioning());
    EXPECT_EQ(view->detail()->geometry(), view->detail()->parentWidget()->rect());

    // The codes screen ignores everything but the section.
    app.setSelection(SidebarSelection::group(VaultSection::codes, QStringLiteral("X")));
    EXPECT_EQ(screen()->section(), VaultSection::codes);
    EXPECT_EQ(screen()->selection(), SidebarSelection::vault(VaultSection::codes));
    EXPECT_GE(view->detail()->parentWidget()->parentWidget()->minimumWidth(), MainWindowView::detailMinimumWidth);
}

TEST_F(ShellViewsTest, ClosingTheWindowLocksOnlyWhenAsked)
{
    for (const bool lockOnClose : { false, true }) {
        SCOPED_TRACE(lockOnClose);
        settings.setValue(SettingsKey::lockOnWindowClose, lockOnClose);
        showRoot();
        if (services.lock().state() != State::unlocked)
            unlockThroughTheLockScreen();
        window->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(services.lock().state(), lockOnClose ? State::locked : State::unlocked);
        if (lockOnClose) {
            // Reopened, the window shows the lock screen.
            window->show();
            EXPECT_NE(root().lockView(), nullptr);
        }
    }
}

TEST_F(ShellViewsTest, TheToastOverlayFollowsTheModel)
{
    showRoot();
    unlockThroughTheLockScreen();
    ToastOverlay* overlay = root().mainWindowView()->toastOverlay();
    EXPECT_FALSE(overlay->toast().has_value());
    services.toasts().show(QStringLiteral("Saved"), QStringLiteral("checkmark"));
    ASSERT_TRUE(overlay->toast().has_value());
    EXPECT_EQ(overlay->toast()->message, "Saved");
}

} // namespace
