#pragma once

#include "common/Error.h"
#include "common/StaleGuard.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class AuthenticationContext;
class ClipboardClearing;
class IdleTime;
class Settings;
class SystemEvents;
class VaultKeyStore;

// The one owner of the vault's lock state: unlocks with the owner's authentication and the vault
// key, locks on command, after a period without input and on system events. Main thread only.
class VaultLockService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(qint64 unlockGeneration READ unlockGeneration NOTIFY unlockGenerationChanged)
    Q_PROPERTY(bool hasVault READ hasVault WRITE setHasVault NOTIFY hasVaultChanged)
public:
    enum class State
    {
        locked,
        unlocking,
        unlocked,
    };
    Q_ENUM(State)

    class UnlockError : public Error
    {
    public:
        enum Code
        {
            noDeviceSecurity,
        };
        explicit UnlockError(Code code)
            : Error("VaultLockService.UnlockError", code)
        {
        }
        QString localizedDescription() const override;
    };

    static constexpr std::chrono::milliseconds idleCheckInterval { 5000 };

    // Probes for the vault key (without any prompt) and starts observing the system events.
    VaultLockService(VaultKeyStore& keyStore, SystemEvents& events, IdleTime& idleTime, Settings& settings,
                     ClipboardClearing& clipboard, QObject* parent = nullptr);
    ~VaultLockService() override;

    State state() const { return m_state; }
    // Empty when the last unlock succeeded, was cancelled, or none failed yet.
    QString errorMessage() const { return m_errorMessage; }
    qint64 unlockGeneration() const { return m_unlockGeneration; }
    bool hasVault() const { return m_hasVault; }
    void setHasVault(bool hasVault);

    // Asynchronous; the outcome shows in the properties and in VaultEvents. Ignored while an
    // unlock is already running.
    void unlock();
    // Does nothing while locked. A running unlock is abandoned: its key never reaches memory.
    // Counts as asked for by the user (a command, a button, quitting), unlike the locks the
    // service makes itself on idle, sleep or focus loss.
    void lock();
    // Whether the vault was last locked on request: the lock screen that follows such a lock waits
    // for the user instead of asking for the unlock at once.
    bool isLockedOnRequest() const { return m_lockedOnRequest; }

    // The message shown for a failed unlock; none for a cancelled one.
    static std::optional<QString> unlockErrorMessage(const std::exception& error);

    // How often the idle check runs; tests shorten it.
    void setIdleCheckInterval(std::chrono::milliseconds interval);

signals:
    void stateChanged();
    void errorMessageChanged();
    void unlockGenerationChanged();
    void hasVaultChanged();

private:
    void setState(State state);
    void lock(bool onRequest);
    void setErrorMessage(const QString& message);
    void continueUnlock(quint64 attempt);
    void finishUnlock(QByteArray keyBytes);
    void failUnlock(const std::exception_ptr& error);
    void restartIdleTimer();
    void checkIdle();
    void lockIfSleepLockingIsOn();
    void lockOnFocusLoss();
    // Runs one unlock step on the key store's worker; `then` gets its outcome on the main thread
    // unless a lock or a newer unlock came first.
    template<typename Step, typename Then> void runStep(quint64 attempt, Step step, Then then);

    VaultKeyStore& m_keyStore;
    IdleTime& m_idleTime;
    Settings& m_settings;
    ClipboardClearing& m_clipboard;
    State m_state = State::locked;
    QString m_errorMessage;
    qint64 m_unlockGeneration = 0;
    bool m_hasVault = false;
    bool m_lockedOnRequest = false;
    // Identifies the running unlock; a lock moves it on, so a late result finds itself stale.
    StaleGuard m_unlockAttempts;
    std::shared_ptr<AuthenticationContext> m_pendingContext;
    QTimer m_idleTimer;
};
