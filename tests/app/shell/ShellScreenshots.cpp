// Renders the lock screen, the password prompt, the two-factor sheet, the password editor, the password detail, the
// main window, the layout components of the feature screens, the codes screen and the settings window with its
// panes in both appearances into PNG files, for a person to look at. Runs against a fake keychain and owner
// authentication in a throw-away home folder.
#include "app/commands/GlobalHotKey.h"
#include "app/kit/Appearance.h"
#include "app/kit/IconButton.h"
#include "app/kit/MoravelleBackground.h"
#include "app/kit/Palette.h"
#include "app/layout/DetailCard.h"
#include "app/layout/DetailRow.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/TrashHeader.h"
#include "app/layout/TrashedItemBanner.h"
#include "app/layout/VaultSplitLayout.h"
#include "app/settings/AutoFillPane.h"
#include "app/settings/BackupPane.h"
#include "app/settings/DocumentsPane.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/SecurityPane.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/RootView.h"
#include "app/shell/lock/LockView.h"
#include "app/shell/lock/LockViewModel.h"
#include "app/shell/lock/PasswordDialog.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/store/AutoFillSync.h"
#include "features/codes/CodeCard.h"
#include "features/codes/CodesGrid.h"
#include "features/codes/CodesView.h"
#include "features/passwords/PasswordDetailView.h"
#include "features/passwords/PasswordEditorSheet.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/PasswordsViewModel.h"
#include "features/passwords/TOTPSetupSheet.h"
#include "features/passwords/TOTPSetupViewModel.h"
#include "platform/hotkey/KeyGrab.h"
#include "platform/notifications/NotificationCenter.h"
#include "support/FakeAppLayers.h"
#include "support/FakeBleScanner.h"
#include "support/FakeCredentialIdentityStore.h"
#include "support/FakeLoginItemService.h"
#include "support/FakeNotificationCenter.h"
#include "support/IsolatedHome.h"
#include "support/LockServiceFixture.h"
#include "support/PairedPhones.h"
#include "vault/crypto/SymmetricKey.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// Returns whether the picture was written. Callers collect the results with &=, so a failed
// picture turns the exit code to 1 but does not keep the later ones from being tried. The widget
// must already be shown by the caller.
bool save(QWidget& window, const QString& path)
{
    // Pending show, resize and layout events are delivered first, so the wait that follows starts
    // from the state the caller has just set up.
    QCoreApplication::processEvents();
    QTest::qWait(400); // layouts, fades and the toast's slide settle
    // grab() draws the widget and its children without the desktop's window frame, and the file
    // name's .png ending picks the image format.
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// A "Recently Deleted" list beside the detail of a deleted login, then the same split without a selection, and
// the confirmation of "Empty".
bool renderLayout(const QString& folder, const QString& suffix)
{
    // On a bool, &= evaluates its right side even when ok is already false, so every save() below
    // still runs after a failure.
    bool ok = true;
    MoravelleBackground window;
    window.resize(1000, 640);

    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    auto* header = new TrashHeader(false, [] {});
    listLayout->addWidget(header);
    for (const char* service : { "Example Mail", "Bank of Somewhere", "Forum" }) {
        auto* row = new QLabel(QString::fromLatin1(service));
        row->setContentsMargins(16, 8, 16, 8);
        listLayout->addWidget(row);
    }
    listLayout->addStretch(1);

    auto* detail = new QStackedWidget;
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(12, 12, 12, 12);
    pageLayout->setSpacing(0);
    // A fixed moment, 1 March 2026 at 9:30 local time, instead of the current time, so that the
    // banner gets the same date in every run.
    const QDateTime deleted(QDate(2026, 3, 1), QTime(9, 30), Qt::LocalTime);
    pageLayout->addWidget(new TrashedItemBanner(
        Timestamp::fromDateTime(deleted), [] {}, [] {}));
    auto* login = new DetailCard(QStringLiteral("Login"));
    login->addRow(new DetailRow(
        QStringLiteral("Username"), new QLabel(QStringLiteral("alice@example.com")),
        { new IconButton(QStringLiteral("Copy Username"), QStringLiteral("doc.on.doc"), Palette::secondary()) }));
    login->addRow(new DetailRow(
        QStringLiteral("Password"), new QLabel(QStringLiteral("••••••••")),
        { new IconButton(QStringLiteral("Show"), QStringLiteral("eye"), Palette::secondary()),
          new IconButton(QStringLiteral("Copy Password"), QStringLiteral("doc.on.doc"), Palette::secondary()) }));
    // A row in the middle of the card that is hidden once it has been added. Qt does not show an
    // explicitly hidden child along with its parent, so the picture shows how the card closes up
    // between "Password" and "Recovery email address".
    auto* hidden = new DetailRow(QStringLiteral("Nickname"), new QLabel(QStringLiteral("none")));
    login->addRow(hidden);
    hidden->hide();
    login->addRow(
        new DetailRow(QStringLiteral("Recovery email address"), new QLabel(QStringLiteral("alice@backup.example"))));
    login->addRow(new DetailRow(QStringLiteral("Website"), new QLabel(QStringLiteral("mail.example.com"))));
    pageLayout->addWidget(login);
    // A card made without a title, unlike the "Login" card above it.
    auto* note = new DetailCard();
    auto* noteText = new QLabel(
        QStringLiteral("A note that runs long enough to wrap onto a second line inside the value column of "
                       "its row, to show how the row grows with it."));
    noteText->setWordWrap(true);
    note->addRow(new DetailRow(QStringLiteral("Note"), noteText));
    pageLayout->addWidget(note);
    pageLayout->addStretch(1);
    // The order of the two addWidget() calls matters: the login page gets index 0 and is current
    // at first, and the empty view gets index 1, which setCurrentIndex(1) selects below.
    detail->addWidget(page);
    detail->addWidget(new NoSelectionView(QStringLiteral("No Password Selected"), QStringLiteral("key"),
                                          QStringLiteral("Choose a password in the list to see its details.")));

    auto* split = new VaultSplitLayout(list, detail);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    window.show();
    ok &= save(window, folder + QStringLiteral("/layout-%1.png").arg(suffix));
    detail->setCurrentIndex(1);
    ok &= save(window, folder + QStringLiteral("/layout-no-selection-%1.png").arg(suffix));

    // Called directly instead of through a click on the header. The confirmation is fetched
    // afterwards and may be null, in which case its picture is left out and the result stays as it
    // was.
    header->confirmEmptying();
    if (QMessageBox* confirmation = header->confirmation())
        ok &= save(*confirmation, folder + QStringLiteral("/layout-empty-trash-%1.png").arg(suffix));
    return ok;
}

// The codes screen on the window's background at the size of the main window's detail area: empty,
// then with cards, one of them just copied.
bool renderCodes(AppModel& app, AppServices& services, ModelContext& context, const QString& folder,
                 const QString& suffix)
{
    // The context belongs to the caller and is the one behind the main window, so the vault has to
    // be unlocked here and the logins added below are removed again before returning.
    bool ok = true;
    MoravelleBackground frame;
    auto* view = new CodesView(app, services, context, &frame);
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    frame.resize(1000, 720);
    frame.show();
    ok &= save(frame, folder + QStringLiteral("/codes-empty-%1.png").arg(suffix));

    // Each entry puts a different strain on a card: a lower-case service name, an account without
    // an issuer, a code of 8 digits, names too long for the card, a period of 60 seconds, no
    // service name at all, and a short secret. Where a URI gives no digits or period, the usual 6
    // digits and 30 seconds apply.
    const struct
    {
        const char* service;
        const char* uri;
    } logins[] = {
        { "github", "otpauth://totp/GitHub:ann.lee?secret=JBFHX9CSUMMI2IFV&issuer=GitHub" },
        { "Work mail", "otpauth://totp/Mail:ann@example.com?secret=GEZDGNBVGY3TQOJQ" },
        { "dropbox", "otpauth://totp/Dropbox:ann?secret=KRSXG5CTMVRXEZLU&digits=8" },
        { "Home bank with a rather long name for its card",
          "otpauth://totp/Bank:a-very-long-account-name-for-"
          "a-card@example.com?secret=MFRGGZDFMZTWQ2LK" },
        { "slack", "otpauth://totp/Slack:ann?secret=ONSWG4TFOQ&period=60" },
        { "", "otpauth://totp/nobody?secret=GEZDGNBVGY3TQOJQ" },
        { "Reddit", "otpauth://totp/Reddit:ann?secret=NBSWY3DP" },
    };
    std::vector<std::shared_ptr<PassItem>> added;
    // Counts from 0 to 6 over the seven logins. Their creation times can lie very close together,
    // so this number gives each one a distinct place.
    qint64 order = 0;
    for (const auto& login : logins) {
        // The arguments run service, nickname, user name, password, note, code URI, group,
        // creation time, deletion time and order. The std::nullopt in the ninth place keeps the
        // login out of Recently Deleted.
        auto item = std::make_shared<PassItem>(
            encryptString(QString::fromUtf8(login.service)), encryptString(QString()),
            encryptString(QStringLiteral("ann")), encryptString(QStringLiteral("pw")), encryptString(QString()),
            encryptString(QString::fromUtf8(login.uri)), nullptr, Clock::now(), std::nullopt, order++);
        context.insert(item);
        added.push_back(item);
    }
    context.save();
    // Work queued by the save gets to run before the grid is asked for a card, so that the new
    // logins can have their cards by then.
    QCoreApplication::processEvents();
    // added[1] is "Work mail". The card is looked up by the item's id, not by position, so the
    // order in which the grid sorts its cards does not matter. Without a card the click is skipped
    // and the picture is still taken.
    if (CodeCard* card = view->grid()->cardWidget(added[1]->id))
        QTest::mouseClick(card, Qt::LeftButton);
    ok &= save(frame, folder + QStringLiteral("/codes-%1.png").arg(suffix));
    // The same cards again in a frame that shrinks from 1000 to 640 pixels in width, to show how
    // the grid rearranges them.
    frame.resize(640, 560);
    ok &= save(frame, folder + QStringLiteral("/codes-narrow-%1.png").arg(suffix));
    for (const auto& item : added)
        context.remove(item);
    // The removals are saved while the view still exists. The frame and the view inside it go away
    // only when the function returns.
    context.save();
    return ok;
}

// The detail of a login with a group, a nickname, a website for AutoFill, a two-factor code and a note, its
// password hidden and shown; a login with a long name and no code; then a login in Recently Deleted with a code,
// and one without.
bool renderPasswordDetail(const QString& folder, const QString& suffix)
{
    bool ok = true;
    FakeAppLayers layers;
    auto services = layers.makeServices();
    // One key for both appearances: the AutoFill websites file of the first run must open in the second.
    static const SymmetricKey key = SymmetricKey::random();
    // Must come before the first encryptString() below, which takes no key of its own and relies
    // on the current one.
    currentVaultKey.store(key);
    auto container = makeVaultContainer(ModelConfiguration::inMemory());
    ModelContext& context = container->mainContext();
    // The shared instance is replaced by one on top of a fake identity store, then started on this
    // container and enabled. All of that comes before the detail view is built and before the
    // website is set for the live login.
    AutoFillSync::resetShared(std::make_unique<AutoFillSync>(std::make_shared<FakeCredentialIdentityStore>()));
    AutoFillSync::shared().start(container);
    AutoFillSync::shared().enable();

    auto group = std::make_shared<PassGroup>(encryptString(QStringLiteral("Work")));
    context.insert(group);
    const QString totp = QStringLiteral("otpauth://totp/Example%20Mail:alice%40example.com?secret=JBFHX9CSUMMI2IFV"
                                        "&issuer=Example%20Mail");
    // Long values on purpose: a user name and a password that hardly fit a narrow row, and a note
    // with a line break in it. The group comes last, and creation time, deletion time and order
    // keep their defaults.
    auto live = std::make_shared<PassItem>(
        encryptString(QStringLiteral("Example Mail")), encryptString(QStringLiteral("Personal inbox")),
        encryptString(QStringLiteral("alice.with.a.remarkably.long.address@mail.example.com")),
        encryptString(QStringLiteral("Xq7#vLp2!mRw9@tZ-kF4&hYd8^sNb3=jC6+gQe5$uAo")),
        encryptString(QStringLiteral("Recovery codes are in the safe.\nSecurity question: the name of the first "
                                     "street, spelled backwards.")),
        encryptString(totp), group);
    context.insert(live);
    // The ninth argument is the deletion time. Giving it a value is what makes this login one in
    // Recently Deleted. Nickname, user name and note are empty strings here, so their rows have
    // nothing to show.
    auto trashed = std::make_shared<PassItem>(encryptString(QStringLiteral("Bank of Somewhere")),
                                              encryptString(QString()), encryptString(QString()),
                                              encryptString(QStringLiteral("hunter2")), encryptString(QString()),
                                              encryptString(totp), nullptr, Clock::now(), Clock::now());
    context.insert(trashed);
    // Deleted as well, but with std::nullopt in the place of the code URI, so this login has no
    // two-factor code.
    auto trashedWithoutCode
        = std::make_shared<PassItem>(encryptString(QStringLiteral("forum")), encryptString(QString()),
                                     encryptString(QStringLiteral("bob")), encryptString(QStringLiteral("pw")),
                                     encryptString(QString()), std::nullopt, nullptr, Clock::now(), Clock::now());
    context.insert(trashedWithoutCode);
    auto withoutCode = std::make_shared<PassItem>(
        encryptString(QStringLiteral("The Municipal Library of a Town with a Remarkably Long Name")),
        encryptString(QString()), encryptString(QString()), encryptString(QStringLiteral("pw")),
        encryptString(QString()));
    context.insert(withoutCode);
    context.save();
    // The override is stored under the id of the live login, so only that login has a website for
    // AutoFill in the pictures.
    AutoFillSync::shared().setDomainOverride(QStringLiteral("mail.example.com"), live->id);

    {
        // The inner block makes the window and the detail view inside it go away before the shared
        // AutoFill instance is reset and the key is cleared. The view model is declared before the
        // window and therefore outlives the view that refers to it.
        PasswordsViewModel viewModel;
        MoravelleBackground window;
        window.resize(800, 820);
        auto* detail = new PasswordDetailView(*services, context, viewModel);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(detail);
        detail->setItem(live);
        window.show();
        ok &= save(window, folder + QStringLiteral("/detail-%1.png").arg(suffix));
        // One view serves all five pictures. From here on it is only toggled, resized or given
        // another item, which also exercises the change from one login to the next.
        detail->togglePasswordVisible();
        window.resize(520, 820);
        ok &= save(window, folder + QStringLiteral("/detail-shown-narrow-%1.png").arg(suffix));
        detail->setItem(withoutCode);
        ok &= save(window, folder + QStringLiteral("/detail-no-code-narrow-%1.png").arg(suffix));
        window.resize(800, 820);
        detail->setItem(trashed);
        ok &= save(window, folder + QStringLiteral("/detail-trashed-%1.png").arg(suffix));
        detail->setItem(trashedWithoutCode);
        ok &= save(window, folder + QStringLiteral("/detail-trashed-no-code-%1.png").arg(suffix));
    }
    AutoFillSync::resetShared();
    // The key is shared by the whole process. Clearing it leaves nothing behind for the panes
    // rendered next, which unlock a vault of their own.
    currentVaultKey.clear();
    return ok;
}

// The settings window on its General pane: launching at login, with the tray; then a failed change
// on a desktop without a tray.
bool renderSettings(AppModel& app, AppServices& services, const QString& folder, const QString& suffix)
{
    bool ok = true;
    auto loginItems = std::make_shared<FakeLoginItemService>();
    // The fake reports launching at login as on, so the toggle starts out checked and the click in
    // the second window is a request to switch it off.
    loginItems->current = LoginItemService::enabled;
    {
        SettingsWindow window(app, services);
        // The window lives on the stack. With WA_DeleteOnClose set, closing it would make Qt call
        // delete on an object that was not allocated with new.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.setPane(SettingsWindow::general, new GeneralPane(app, services, loginItems, [] { return true; }));
        window.show();
        ok &= save(window, folder + QStringLiteral("/settings-general-%1.png").arg(suffix));
    }
    {
        // Set only after the first window is gone, because both windows share this fake. The
        // failure is one of unregistering, which matches a toggle that goes from on to off.
        loginItems->failure = LoginItemError(LoginItemError::unregisterFailed,
                                             QStringLiteral("The autostart folder could not be written."));
        SettingsWindow window(app, services);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        // The last argument answers whether there is a tray: true for the first window, false for
        // this one.
        auto* pane = new GeneralPane(app, services, loginItems, [] { return false; });
        window.setPane(SettingsWindow::general, pane);
        window.show();
        pane->loginToggle()->click();
        ok &= save(window, folder + QStringLiteral("/settings-general-error-%1.png").arg(suffix));
    }
    return ok;
}

// A key grab that another program always beats, for the shortcut's warning.
class TakenKeyGrab : public KeyGrab
{
public:
    bool grab(Qt::Key, Qt::KeyboardModifiers) override { return false; }
    // Nothing to give back, since grab() never succeeds.
    void release() override { }
};

// The Security pane on its own, unlocked; then with its shortcut taken and the erase alert open.
bool renderSecurityPane(const QString& folder, const QString& suffix)
{
    FakeAppLayers layers;
    auto container = makeVaultContainer(ModelConfiguration::inMemory());
    auto services = layers.makeServices();
    // The key has to be in place before unlock(). Unlocking finishes later, so the state is polled
    // for up to 5 seconds while events keep running.
    layers.putVaultKey();
    services->lock().unlock();
    if (!QTest::qWaitFor([&] { return services->lock().state() == VaultLockService::State::unlocked; }, 5000))
        std::printf("the vault did not unlock\n");
    // The fakes and the hot key are declared before the pane that uses them, so they are destroyed
    // after it. The eraser is built from the fakes too, so nothing in it points at the user's own
    // keychain or notifications.
    FakeCredentialIdentityStore suggestions;
    FakeNotificationCenter notifications;
    GlobalHotKey hotKey([] { return std::make_unique<TakenKeyGrab>(); });
    SecurityPane pane({ *services, container->mainContext(), layers.settings, hotKey, layers.windowSystem,
                        SettingsViewModel::vaultEraser(layers.keychain, notifications, suggestions, [] {}),
                        [] { return true; } });
    // With the width fixed at 520, the same as for the other panes, the height can follow from the
    // content.
    pane.setFixedWidth(520);
    pane.show();
    bool ok = save(pane, folder + QStringLiteral("/settings-security-%1.png").arg(suffix));
    // Registered only after the first picture, which therefore has no warning. The factory hands
    // out a TakenKeyGrab, grab() returns false, and the pane has a refused shortcut to report.
    hotKey.registerShortcut(QuickAccessShortcut::controlShiftSpace, [] {});
    // Setting a message is what brings up the error alert. The pane with its warning is saved
    // first, then the alert as a widget of its own.
    pane.viewModel().setErrorMessage(QStringLiteral("The vault could not be written."));
    ok &= save(pane, folder + QStringLiteral("/settings-security-taken-%1.png").arg(suffix));
    if (pane.errorAlert())
        ok &= save(*pane.errorAlert(), folder + QStringLiteral("/settings-security-alert-%1.png").arg(suffix));
    // An empty message takes the error alert away before the erase confirmation is asked for, so
    // the two are not open together.
    pane.viewModel().setErrorMessage(QString());
    pane.viewModel().setEraseConfirmationPresented(true);
    if (pane.eraseConfirmation())
        ok &= save(*pane.eraseConfirmation(), folder + QStringLiteral("/settings-security-erase-%1.png").arg(suffix));
    pane.viewModel().setEraseConfirmationPresented(false);
    services->lock().lock();
    return ok;
}

// The AutoFill, Documents and Backup panes of the settings window, locked and unlocked; AutoFill off, on, and on
// with a failed first sync.
bool renderSettingsPanes(const QString& folder, const QString& suffix)
{
    bool ok = true;
    FakeAppLayers layers;
    AppServices services(layers.keyStore, layers.events, layers.idle, layers.settings, layers.clipboard,
                         layers.windowSystem);
    AppModel app(layers.settings);
    auto container = makeVaultContainer(ModelConfiguration::inMemory());
    AutoFillSync autoFill(std::make_shared<FakeCredentialIdentityStore>());
    autoFill.start(container);
    autoFill.disable(); // the shared flag of an earlier round
    // Each pane is drawn without the settings window behind it, so it fills its own background.
    // Its height is what it needs at a width of 520: if heightForWidth(520) gives 430, the pane
    // becomes 520 by 430, and if it gives -1, as for a layout whose height does not depend on its
    // width, the height of sizeHint() is used.
    const auto shoot = [&](QWidget& pane, const QString& name) {
        pane.setAutoFillBackground(true);
        pane.resize(520, pane.heightForWidth(520) > 0 ? pane.heightForWidth(520) : pane.sizeHint().height());
        pane.show();
        ok &= save(pane, folder + QStringLiteral("/settings-%1-%2.png").arg(name, suffix));
    };
    {
        // The locked pictures come first, before a key is put in place. These panes end with the
        // block, so the unlocked pictures below are of newly built ones.
        AutoFillPane autoFillPane(services.lock(), autoFill);
        shoot(autoFillPane, QStringLiteral("autofill-locked"));
        BackupPane backup(app, services.lock(), layers.settings);
        shoot(backup, QStringLiteral("backup-locked"));
    }
    layers.putVaultKey();
    services.lock().unlock();
    // The remaining panes are meant to be seen unlocked, so a timeout ends this function with
    // false, and render() goes on with the rest.
    if (!QTest::qWaitFor([&] { return services.lock().state() == VaultLockService::State::unlocked; }, 5000)) {
        std::printf("the vault did not unlock\n");
        return false;
    }
    {
        AutoFillPane autoFillPane(services.lock(), autoFill);
        shoot(autoFillPane, QStringLiteral("autofill-off"));
        // The click starts work that finishes later. The pane is drawn once isWorking() turns
        // false, or after 5 seconds with a message on the console.
        autoFillPane.autoFillSwitch()->click();
        if (!QTest::qWaitFor([&] { return !autoFillPane.isWorking(); }, 5000))
            std::printf("AutoFill did not answer\n");
        shoot(autoFillPane, QStringLiteral("autofill-on"));
        // Switches AutoFill off again, so that the third click below is once more a switch to on.
        autoFillPane.autoFillSwitch()->click();
        // A file where the snapshot folder belongs: AutoFill comes on, its first sync fails.
        const QString storeDir = AutoFillSharedStore().directory();
        // The path has to be free before a file can take its name. Opening for writing and closing
        // at once leaves an empty file there, and no folder can be created under a name that a
        // file holds.
        QDir(storeDir).removeRecursively();
        QFile blocker(storeDir);
        blocker.open(QIODevice::WriteOnly);
        blocker.close();
        autoFillPane.autoFillSwitch()->click();
        if (!QTest::qWaitFor([&] { return !autoFillPane.isWorking(); }, 5000))
            std::printf("AutoFill did not answer\n");
        shoot(autoFillPane, QStringLiteral("autofill-error"));
        // AutoFill goes off and the blocking file goes away, so the dark round, which uses the
        // same home folder, can create the snapshot folder again.
        autoFill.disable();
        blocker.remove();
    }
    {
        DocumentsPane documents(layers.settings);
        shoot(documents, QStringLiteral("documents"));
        BackupPane backup(app, services.lock(), layers.settings);
        shoot(backup, QStringLiteral("backup"));
    }
    services.lock().lock();
    return ok;
}

// Gives the exit code of the program: 0 when every picture attempted was written, 1 otherwise.
// Each appearance gets a full round with its own fakes, container and windows.
int render(const QString& folder)
{
    // Creates missing parent folders as well, and an existing folder is no error.
    QDir().mkpath(folder);
    FakeNotificationCenter notifications;
    NotificationCenter::setCurrent(&notifications);
    bool ok = true;
    Appearance::shared().setReduceMotion(true); // the ring at rest
    for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
        // The suffix ends every file name, which keeps the dark round from overwriting the
        // pictures of the light one.
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
        Appearance::shared().setColorSchemeOverride(scheme);
        // The colours are applied before this round creates its first widget, so each one is built
        // in the right appearance.
        Appearance::shared().applyToApplication();
        // These four bring their own fakes and containers. They also use the vault key of the
        // process, and one of them clears it, so they run before this round's own vault is
        // unlocked.
        ok &= renderLayout(folder, suffix);
        ok &= renderPasswordDetail(folder, suffix);
        ok &= renderSecurityPane(folder, suffix);
        ok &= renderSettingsPanes(folder, suffix);

        // The order of these declarations matters: locals are destroyed in reverse, so the window
        // with the root view goes first, then the model and the services, and the fakes they rest
        // on last.
        FakeAppLayers layers;
        auto container = makeVaultContainer(ModelConfiguration::inMemory());
        AppServices services(layers.keyStore, layers.events, layers.idle, layers.settings, layers.clipboard,
                             layers.windowSystem);
        AppModel app(layers.settings);
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Moravelle"));
        auto* root = new RootView(app, services, container->mainContext(), layers.settings);
        window.setCentralWidget(root);
        window.resize(1280, 800);
        window.show();

        // First start: no vault yet.
        ok &= save(window, folder + QStringLiteral("/lock-first-start-%1.png").arg(suffix));

        // A vault exists and the last attempt failed.
        layers.authenticator.outcome = OwnerAuthenticationError::authenticationFailed;
        // The stored key and the flag belong together: the key gives the unlock something to open,
        // and setHasVault(true) tells the lock service, which was created before the key existed.
        layers.putVaultKey();
        services.lock().setHasVault(true);
        root->lockView()->viewModel().unlock();
        if (!QTest::qWaitFor([&] { return !services.lock().errorMessage().isEmpty(); }, 5000))
            std::printf("no error message appeared\n");
        ok &= save(window, folder + QStringLiteral("/lock-%1.png").arg(suffix));
        // Kept so that the window can go back from its smallest size before the main window is
        // drawn.
        const QSize full = window.size();
        window.resize(window.minimumSizeHint());
        ok &= save(window, folder + QStringLiteral("/lock-smallest-%1.png").arg(suffix));
        window.resize(full);

        // The password prompt, first and after a wrong password.
        {
            // Opened with show() and not exec(), which would block until someone answers. The
            // second argument is the error line, empty for the first attempt. Each prompt has its
            // own block, so one is gone before the next appears.
            PasswordDialog prompt(QStringLiteral("unlock your Moravelle vault"), QString(), &window);
            prompt.show();
            ok &= save(prompt, folder + QStringLiteral("/password-%1.png").arg(suffix));
        }
        {
            PasswordDialog prompt(QStringLiteral("unlock your Moravelle vault"),
                                  QStringLiteral("Incorrect password. Try again."), &window);
            prompt.show();
            ok &= save(prompt, folder + QStringLiteral("/password-error-%1.png").arg(suffix));
        }

        // The two-factor sheet: the drop zone, and the setup-key form after a rejected key.
        {
            TOTPSetupSheet sheet(new TOTPSetupViewModel(QStringLiteral("ACME"), QStringLiteral("alice")), {}, &window);
            sheet.show();
            ok &= save(sheet, folder + QStringLiteral("/totp-setup-%1.png").arg(suffix));
            // The form is switched to the setup key first. No key has been entered when addCode()
            // runs, so it is an empty key that gets rejected.
            sheet.viewModel().setMethod(TOTPSetupViewModel::Method::setupKey);
            sheet.addCode();
            ok &= save(sheet, folder + QStringLiteral("/totp-setup-error-%1.png").arg(suffix));
        }

        // Unlocked, with a toast.
        layers.authenticator.outcome.reset();
        root->lockView()->viewModel().unlock();
        if (!QTest::qWaitFor([&] { return root->mainWindowView() != nullptr; }, 5000)) {
            std::printf("the vault did not unlock\n");
            return 1;
        }
        // Shown right before the save, whose 400 ms wait gives the toast time to slide in.
        services.toasts().show(QStringLiteral("Password copied · clears in 60 s"), QStringLiteral("doc.on.doc.fill"));
        ok &= save(window, folder + QStringLiteral("/main-%1.png").arg(suffix));

        // The password editor: empty; a new login with a generated password and a website that is
        // not one; a grouped login with a two-factor code, a note that does not open and a failed save.
        {
            ModelContext& context = container->mainContext();
            auto group = std::make_shared<PassGroup>(encryptString(QStringLiteral("Work")));
            context.insert(group);
            // The note is sealed with a random key that is kept nowhere, so the vault's key cannot
            // open it. The other fields go through encryptString() and stay readable.
            auto item = std::make_shared<PassItem>(
                encryptString(QStringLiteral("GitHub")), encryptString(QStringLiteral("work account")),
                encryptString(QStringLiteral("alice@example.com")), encryptString(QStringLiteral("correct horse")),
                encryptData("sealed under another key", SymmetricKey::random()),
                encryptString(QStringLiteral("otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&issuer=GitHub")),
                group);
            context.insert(item);
            context.save();

            // The view model is held here as well as by the sheet, so that fields can be filled in
            // while the sheet is open.
            auto fresh = std::make_shared<PasswordEditorViewModel>();
            PasswordEditorSheet created(fresh, context, &window);
            created.show();
            ok &= save(created, folder + QStringLiteral("/editor-new-%1.png").arg(suffix));
            fresh->setService(QStringLiteral("Mastodon"));
            fresh->setUsername(QStringLiteral("alice"));
            fresh->setWebsite(QStringLiteral("not a website"));
            created.generatePassword();
            ok &= save(created, folder + QStringLiteral("/editor-new-filled-%1.png").arg(suffix));
            // Closes the sheet without saving, so the login typed in above does not reach the
            // vault.
            created.reject();

            // Passing an item makes this an edit of that login. The error text is set before the
            // sheet exists, so the sheet has to pick up a message that is already there, and no
            // save is attempted.
            auto editing = std::make_shared<PasswordEditorViewModel>(item);
            editing->setErrorMessage(QStringLiteral("Failed to save item: The vault could not be written."));
            PasswordEditorSheet edited(editing, context, &window);
            edited.show();
            ok &= save(edited, folder + QStringLiteral("/editor-edit-%1.png").arg(suffix));
        }

        // The smallest window the content allows.
        window.resize(window.minimumSizeHint());
        ok &= save(window, folder + QStringLiteral("/main-smallest-%1.png").arg(suffix));

        ok &= renderCodes(app, services, container->mainContext(), folder, suffix);
        auto pairingKeychain = std::make_shared<FakeKeychain>();
        // Both devices are paired into the fake keychain before the service is made from it, under
        // the same "pairings" name. The tablet is then connected, while the phone is only heard
        // over the radio, so the settings have one device of each kind.
        const PairedDevice phone
            = PairedPhones::pair(*pairingKeychain, QStringLiteral("pairings"), QStringLiteral("Ada's phone"),
                                 Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 31), QTime(10, 0))));
        const PairedDevice tablet
            = PairedPhones::pair(*pairingKeychain, QStringLiteral("pairings"), QStringLiteral("Kitchen tablet"),
                                 Timestamp::fromDateTime(QDateTime(QDate(2026, 11, 2), QTime(18, 0))));
        services.setLink(PairedPhones::makeService(pairingKeychain, QStringLiteral("pairings")));
        const std::unique_ptr<FakePhone> connected = PairedPhones::connect(*services.link(), tablet);
        FakeBleScanners radio;
        // The clock always returns the same moment, so no time passes for the monitor and the
        // phone's signal cannot grow old while the settings are drawn.
        ProximityMonitor near(radio.factory(), [] { return ProximityEstimator::Clock::time_point {}; });
        services.link()->setProximity(&near);
        // Pending events run before radio.latest is used, since the monitor has only just been
        // handed to the link.
        QCoreApplication::processEvents();
        // The advertised service id is derived from the phone's secret, which is how a signal can
        // be matched to one paired device and not to the tablet.
        radio.latest->advertise({ proximityServiceUUID(phone.secret) }, -40);
        ok &= renderSettings(app, services, folder, suffix);
        // The monitor and the radio are destroyed before the services at the end of the round, so
        // the link that was given the monitor is stopped first.
        services.link()->stop();
        services.lock().lock();
    }
    // The fake centre is a local variable, so the global pointer to it is taken back before it is
    // destroyed.
    NotificationCenter::setCurrent(nullptr);
    return ok ? 0 : 1;
}

} // namespace

// Exits with 2 when the output folder is not given or no temporary home can be made, and otherwise
// with the result of render().
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    // A relative argument is resolved against the folder the program was started in, so the
    // printed paths are absolute.
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The X characters are replaced by random ones, so parallel runs do not share a home. The
    // folder is declared before the application object and is deleted after it, at the end of
    // main().
    QTemporaryDir home(QDir::tempPath() + QLatin1String("/moravelle-shots-XXXXXX"));
    if (!home.isValid())
        return 2;
    // Applied before QApplication is constructed, so that nothing looks up the user's real home
    // folder while the application starts.
    IsolatedHome::apply(home.path());
    QApplication application(argc, argv);
    return render(folder);
}
