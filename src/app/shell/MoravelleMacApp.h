#pragma once

#include "common/Error.h"
#include "services/backup/LinkItemSelection.h"
#include "services/link/wire/TransferSummary.h"

#include <QFuture>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ArchiveArrival;
class AutoFillSync;
class AppDelegate;
class AppModel;
class AppServices;
class BleScanner;
class ClipboardService;
class IdleTime;
class Keychain;
class MenuBarExtra;
class ModelContainer;
class ModelContext;
class NotificationCenter;
class OwnerAuthenticator;
class PasswordPrompt;
class ServiceAdvertiser;
class Settings;
class SingleInstance;
class SystemEvents;
class VaultKeyStore;
class WindowSystem;

// Start-up could not go on; the message says why and is for the user.
class StartupError : public Error
{
public:
    enum Code
    {
        storeUnavailable,
    };
    StartupError(Code code, QString message)
        : Error("MoravelleMacApp.StartupError", code)
        , m_message(std::move(message))
    {
    }
    QString localizedDescription() const override { return m_message; }

private:
    QString m_message;
};

// The application: the start-up sequence, the services it builds and hands to the windows, and
// its windows.
// Exactly one per process, on the main thread.
class MoravelleMacApp : public QObject
{
    Q_OBJECT
public:
    // What the application runs on. `system()` gives the desktop's own; tests pass fakes.
    struct Layers
    {
        std::shared_ptr<Keychain> keychain;
        std::shared_ptr<PasswordPrompt> passwordPrompt;
        std::shared_ptr<OwnerAuthenticator> authenticator;
        std::shared_ptr<SystemEvents> events;
        std::shared_ptr<IdleTime> idleTime;
        // The windows of other applications, for the Quick Access panel.
        std::shared_ptr<WindowSystem> windowSystem;
        Settings* settings = nullptr;
        ClipboardService* clipboard = nullptr;
        // Opens the vault store; throws the store's error.
        std::function<std::shared_ptr<ModelContainer>()> openStore;
        // The notification centre that document and backup reminders go to.
        std::function<std::unique_ptr<NotificationCenter>()> makeNotificationCenter;
        // Keeps the AutoFill snapshot in step with the passwords; none leaves AutoFill alone.
        AutoFillSync* autoFillSync = nullptr;
        // Announces the device link's listeners on the local network; none announces nothing.
        std::shared_ptr<ServiceAdvertiser> advertiser;
        // The Bluetooth radio that tells how near the paired phones are; none leaves the link
        // without proximity.
        std::function<std::unique_ptr<BleScanner>()> makeScanner;

        static Layers system();
    };

    // Runs the start-up sequence. Throws StartupError when the vault store cannot be opened; no
    // window exists then.
    explicit MoravelleMacApp(Layers layers);
    ~MoravelleMacApp() override;

    AppModel& app() { return *m_app; }
    AppServices& services() { return *m_services; }
    const std::shared_ptr<ModelContainer>& container() const { return m_container; }
    AppDelegate& delegate() { return *m_delegate; }
    QMainWindow* mainWindow() const { return m_mainWindow.get(); }
    MenuBarExtra& menuBarExtra() { return *m_menuBarExtra; }

    // Removes what a run that died left behind: the temporary archives, staging folders and
    // unfinished saves of backups and of the device link, and the temporary files of writes cut
    // short in the vault's folders and the group folder. Call it at launch, once this process is
    // the only instance and before anything writes there. Never fails.
    static void removeLeftovers();

    // The backup file that the command line names (its first argument after the program), as an
    // absolute path; none when it names no regular file.
    static std::optional<QString> backupFileArgument(const QStringList& arguments);
    // Presents the restore sheet with the backup file at `path` in the main window, once the vault
    // is unlocked when it is not yet. A path that is not absolute or names no regular file is ignored.
    void openBackupFile(const QString& path);
    // Answers later starts of the program: each shows the main window, and opens the backup file it
    // hands over.
    void answerLaterStarts(SingleInstance& instance);

    // The device link's archive operations on `context`. The export of the whole vault, or of the
    // selection, sealed under `password`: the temporary archive, which the caller deletes.
    static QFuture<QString> makeLinkArchive(ModelContext& context, const QString& password,
                                            const std::optional<LinkItemSelection>& selection);
    // Stages the archive on a worker and commits it under the sending device's name; leaves the
    // archive in place. A locked vault fails before anything is made. With `arrival`, staging keeps
    // pace with an archive still arriving.
    static QFuture<TransferSummary> restoreLinkArchive(ModelContext& context, const QString& archivePath,
                                                       const QString& password, const QString& sourceName,
                                                       std::shared_ptr<const ArchiveArrival> arrival = {});

    // Shows the main window and brings it to the front.
    void showMainWindow();
    // Opens the settings window, or brings the open one to the front.
    void showSettings();
    // The open settings window; null while none is open.
    QWidget* settingsWindow() const { return m_settingsWindow; }

private:
    void connectQuickAccess();
    void makeLinkService(const QString& pairingService);
    std::unique_ptr<QMainWindow> makeMainWindow();

    Layers m_layers;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<VaultKeyStore> m_keyStore;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<AppModel> m_app;
    std::shared_ptr<ModelContainer> m_container;
    std::unique_ptr<NotificationCenter> m_notificationCenter;
    std::unique_ptr<QMainWindow> m_mainWindow;
    std::unique_ptr<MenuBarExtra> m_menuBarExtra;
    QPointer<QWidget> m_settingsWindow;
};
