#include "app/shell/MoravelleMacApp.h"

#include "app/commands/AppUpdater.h"
#include "app/commands/GlobalHotKey.h"
#include "app/commands/QuickAccessShortcut.h"
#include "app/commands/VaultCommands.h"
#include "app/kit/Appearance.h"
#include "app/settings/AutoFillPane.h"
#include "app/settings/BackupPane.h"
#include "app/settings/DocumentsPane.h"
#include "app/settings/SecurityPane.h"
#include "app/settings/SettingsViewModel.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "app/shell/BackupHealthFeed.h"
#include "app/shell/RootView.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/clipboard/ClipboardService.h"
#include "app/shell/lock/DialogPasswordPrompt.h"
#include "app/shell/quickaccess/MenuBarExtra.h"
#include "common/AtomicFile.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/store/AutoFillSync.h"
#include "platform/auth/PamOwnerAuthenticator.h"
#include "platform/bluetooth/BlueZBleScanner.h"
#include "platform/dnssd/AvahiServiceAdvertiser.h"
#include "platform/events/DBusSystemEvents.h"
#include "platform/hotkey/X11KeyGrab.h"
#include "platform/idle/SystemIdleTime.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "platform/windowsystem/X11WindowSystem.h"
#include "services/backup/BackupService.h"
#include "services/backup/restore/BackupRestore.h"
#include "services/backup/restore/BackupStaging.h"
#include "services/backup/restore/RestoreCommit.h"
#include "services/link/LinkRestore.h"
#include "services/link/LinkService.h"
#include "services/link/pairing/LinkIdentity.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/DocumentReminders.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QMenuBar>
#include <QPromise>

namespace {

// The reminders an earlier run may have left pending: the documents' and the backup's.
std::optional<NotificationContent> pendingReminderContent(const QString& identifier)
{
    if (auto content = documentReminderContent(identifier))
        return content;
    return BackupHealth::pendingReminderContent(identifier);
}

} // namespace

MoravelleMacApp::Layers MoravelleMacApp::Layers::system()
{
    Layers layers;
    layers.keychain = std::make_shared<SecretServiceKeychain>(VaultKeyStore::defaultAccessGroup);
    auto prompt = std::make_shared<DialogPasswordPrompt>();
    layers.authenticator = std::make_shared<PamOwnerAuthenticator>(*prompt);
    layers.passwordPrompt = prompt;
    layers.events = std::make_shared<DBusSystemEvents>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    layers.idleTime = std::make_shared<SystemIdleTime>();
    layers.windowSystem = std::make_shared<X11WindowSystem>();
    layers.settings = &Settings::standard();
    layers.clipboard = &ClipboardService::shared();
    layers.openStore = [] { return makeVaultContainer(); };
    layers.autoFillSync = &AutoFillSync::shared();
    layers.advertiser = std::make_shared<AvahiServiceAdvertiser>();
    layers.makeScanner = [] { return std::unique_ptr<BleScanner>(std::make_unique<BlueZBleScanner>()); };
    layers.makeNotificationCenter = [] {
        return std::make_unique<FreedesktopNotificationCenter>(
            QDBusConnection::sessionBus(), FreedesktopNotificationCenter::standardStorePath(), pendingReminderContent);
    };
    return layers;
}

MoravelleMacApp::MoravelleMacApp(Layers layers)
    : m_layers(std::move(layers))
{
    Settings& settings = *m_layers.settings;
    Appearance::shared().applyToApplication();

    registerDefaultSettings(settings);
    m_delegate = std::make_unique<AppDelegate>(settings);

    m_keyStore = std::make_unique<VaultKeyStore>(*m_layers.keychain, *m_layers.authenticator, settings);
    m_keyStore->runLaunchHousekeeping();

    m_services = std::make_unique<AppServices>(*m_keyStore, *m_layers.events, *m_layers.idleTime, settings,
                                               *m_layers.clipboard, *m_layers.windowSystem);
    m_app = std::make_unique<AppModel>(settings);
    connect(m_app.get(), &AppModel::showsMenuBarExtraChanged, m_delegate.get(), &AppDelegate::applyQuitRule);
    connect(m_app.get(), &AppModel::settingsRequested, this, &MoravelleMacApp::showSettings);
    // However the application ends, the key leaves memory and the clipboard is cleared, as on a lock.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, m_services.get(),
            [services = m_services.get()] { services->lock().lock(); });

    try {
        m_container = m_layers.openStore();
    } catch (const Error& error) {
        throw StartupError(StartupError::storeUnavailable,
                           tr("Could not open the vault database: ") + error.localizedDescription());
    } catch (const std::exception& error) {
        throw StartupError(StartupError::storeUnavailable,
                           tr("Could not open the vault database: ") + QString::fromLocal8Bit(error.what()));
    }

    // Reminders that fell due while the application was closed show now, named generically.
    m_notificationCenter = m_layers.makeNotificationCenter();
    NotificationCenter::setCurrent(m_notificationCenter.get());

    connectQuickAccess();
    if (m_layers.autoFillSync)
        m_layers.autoFillSync->start(m_container);
    AppUpdater::shared().start();
    makeLinkService(LinkService::standardPairingService());

    m_mainWindow = makeMainWindow();
    m_menuBarExtra
        = std::make_unique<MenuBarExtra>(*m_app, *m_services, m_container, *m_delegate, [this] { showMainWindow(); });
}

MoravelleMacApp::~MoravelleMacApp()
{
    delete m_settingsWindow;
    m_menuBarExtra.reset();
    m_mainWindow.reset();
    if (m_notificationCenter)
        NotificationCenter::setCurrent(nullptr);
}

void MoravelleMacApp::connectQuickAccess()
{
    QuickAccessPanel& panel = m_services->quickAccess();
    panel.setApp(m_app.get());
    panel.setContainer(m_container);
    GlobalHotKey::shared().registerShortcut(storedQuickAccessShortcut(*m_layers.settings),
                                            [services = QPointer<AppServices>(m_services.get())] {
                                                if (services)
                                                    services->quickAccess().toggle();
                                            });
}

void MoravelleMacApp::makeLinkService(const QString& pairingService)
{
    ModelContext& context = m_container->mainContext();
    LinkService::Configuration configuration { LinkPairingStore(pairingService, m_layers.keychain),
                                               linkDeviceID(*m_layers.settings), linkDeviceName() };
    configuration.advertiser = m_layers.advertiser;
    configuration.makeScanner = m_layers.makeScanner;
    configuration.temporaryFolder = AppPaths::tmpDir();
    configuration.makeArchive = [&context](const QString& password, const std::optional<LinkItemSelection>& selection) {
        return makeLinkArchive(context, password, selection);
    };
    configuration.restoreArchive = [&context](const QString& path, const QString& password, const QString& source,
                                              const std::shared_ptr<const ArchiveArrival>& arrival) {
        return restoreLinkArchive(context, path, password, source, arrival);
    };
    m_services->setLink(std::make_unique<LinkService>(std::move(configuration)));
    RemoteDragPanel& panel = m_services->remoteDragPanel();
    panel.setLink(m_services->link());
    panel.setApp(m_app.get());
    panel.startObserving();
}

QFuture<QString> MoravelleMacApp::makeLinkArchive(ModelContext& context, const QString& password,
                                                  const std::optional<LinkItemSelection>& selection)
{
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    try {
        BackupService::exportArchive(
            password, context, {},
            [promise](WorkerOutcome<BackupService::ExportResult> outcome) {
                if (outcome.failed())
                    promise->setException(outcome.error());
                else
                    promise->addResult(outcome.value().url);
                promise->finish();
            },
            selection);
    } catch (...) {
        promise->setException(std::current_exception());
        promise->finish();
    }
    return promise->future();
}

QFuture<TransferSummary> MoravelleMacApp::restoreLinkArchive(ModelContext& context, const QString& archivePath,
                                                             const QString& password, const QString& sourceName,
                                                             std::shared_ptr<const ArchiveArrival> arrival)
{
    LinkRestore::Steps steps;
    steps.createStaging = [] { return BackupStaging::create(); };
    steps.removeStaging = [](const BackupStaging& staging) { staging.remove(); };
    steps.stage = [](const QString& path, const QString& archivePassword, const SymmetricKey& key,
                     const BackupStaging& staging, const ArchiveArrival* arrival) {
        return BackupService::stageArchive(path, archivePassword, key, staging, {}, arrival);
    };
    steps.commit = [&context](const StagedRestore& staged, const QString& source) {
        const BackupService::RestoreCounts counts = BackupService::commit(staged, context, source);
        return TransferSummary { counts.restored, counts.skipped, counts.conflicts };
    };
    auto promise = std::make_shared<QPromise<TransferSummary>>();
    promise->start();
    try {
        LinkRestore::restoreArchive(
            archivePath, password, sourceName, std::move(steps),
            [promise](WorkerOutcome<TransferSummary> outcome) {
                if (outcome.failed())
                    promise->setException(outcome.error());
                else
                    promise->addResult(outcome.value());
                promise->finish();
            },
            std::move(arrival));
    } catch (...) {
        promise->setException(std::current_exception());
        promise->finish();
    }
    return promise->future();
}

// The main window, with the root view as its content.
std::unique_ptr<QMainWindow> MoravelleMacApp::makeMainWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("main"));
    window->setWindowTitle(QStringLiteral("Moravelle"));
    window->resize(1280, 800);
    m_app->setMainWindow(window.get());
    window->setCentralWidget(new RootView(*m_app, *m_services, m_container->mainContext(), *m_layers.settings));
    auto* commands = new VaultCommands(*m_app, m_services->lock(), window->menuBar(), {}, window.get());
    connect(commands->action(VaultCommands::openSettings), &QAction::triggered, this, &MoravelleMacApp::showSettings);
    if (auto* prompt = dynamic_cast<DialogPasswordPrompt*>(m_layers.passwordPrompt.get()))
        prompt->setParentWindow(window.get());
    return window;
}

void MoravelleMacApp::removeLeftovers()
{
    try {
        BackupService::removeStaleTemporaryFiles(AppPaths::tmpDir());
    } catch (const Error&) {
        // Without a temporary folder there is nothing to sweep; the first export says what is wrong.
    }
    const std::function<QString()> folders[] { &AppPaths::vaultDir, &photoFolder, &AppPaths::groupDir,
                                                [] { return AutoFillSharedStore().directory(); } };
    for (const std::function<QString()>& folder : folders) {
        try {
            AtomicFile::removeUnfinishedWrites(folder());
        } catch (const Error&) {
            // A folder that cannot be made holds nothing to remove; the others are still swept.
        }
    }
}

std::optional<QString> MoravelleMacApp::backupFileArgument(const QStringList& arguments)
{
    if (arguments.size() < 2 || arguments[1].isEmpty())
        return std::nullopt;
    // Made absolute here: the running instance that may receive it works in another folder.
    const QFileInfo file(arguments[1]);
    if (!file.isFile())
        return std::nullopt;
    return file.absoluteFilePath();
}

void MoravelleMacApp::openBackupFile(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isAbsolute() || !file.isFile())
        return;
    // The app model keeps the sheet while the vault is locked; the main window presents it at the
    // unlock.
    m_app->setSheet(AppModel::Sheet::restore(QUrl::fromLocalFile(file.absoluteFilePath())));
}

void MoravelleMacApp::answerLaterStarts(SingleInstance& instance)
{
    connect(&instance, &SingleInstance::activationRequested, this, &MoravelleMacApp::showMainWindow);
    connect(&instance, &SingleInstance::openRequested, this, [this](const QString& path) {
        openBackupFile(path);
        showMainWindow();
    });
}

void MoravelleMacApp::showMainWindow()
{
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void MoravelleMacApp::showSettings()
{
    if (!m_settingsWindow) {
        auto* window = new SettingsWindow(*m_app, *m_services);
        AutoFillSync& autoFill = m_layers.autoFillSync ? *m_layers.autoFillSync : AutoFillSync::shared();
        window->setPane(SettingsWindow::security,
                        new SecurityPane({ *m_services, m_container->mainContext(), *m_layers.settings,
                                           GlobalHotKey::shared(), *m_layers.windowSystem,
                                           SettingsViewModel::vaultEraser(
                                               *m_layers.keychain, *m_notificationCenter, autoFill.identityStore(),
                                               [&autoFill] { autoFill.removeSharedStore(); }),
                                           &X11KeyGrab::isAvailable }));
        window->setPane(SettingsWindow::autoFill, new AutoFillPane(m_services->lock(), autoFill));
        window->setPane(SettingsWindow::documents, new DocumentsPane(*m_layers.settings));
        auto* backup = new BackupPane(*m_app, m_services->lock(), *m_layers.settings, [this] { showMainWindow(); });
        BackupHealthFeed::follow(*backup, BackupHealth::shared(), *m_layers.events);
        window->setPane(SettingsWindow::backup, backup);
        m_settingsWindow = window;
    }
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}
