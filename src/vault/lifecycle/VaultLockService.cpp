#include "vault/lifecycle/VaultLockService.h"

#include "common/SecureWipe.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/events/SystemEvents.h"
#include "platform/idle/IdleTime.h"
#include "platform/keychain/KeychainError.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/SharedPhotosDirectory.h"
#include "vault/lifecycle/ClipboardClearing.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/lifecycle/VaultKeyStore.h"

#include <QFutureWatcher>

namespace {

// What a worker step hands back to the main thread. The key bytes are wiped with the last copy
// of the result, whether or not anybody used them.
struct StepResult
{
    std::exception_ptr error;
    std::shared_ptr<QByteArray> keyBytes;
};

std::shared_ptr<QByteArray> wipedOnRelease(QByteArray bytes)
{
    return std::shared_ptr<QByteArray>(new QByteArray(std::move(bytes)), [](QByteArray* value) {
        secureWipe(*value);
        delete value;
    });
}

} // namespace

// A watcher owned by the service rather than a continuation bound to it: when the service goes
// away first (the application quits during an unlock), the watcher goes with it and the late
// result is dropped, never delivered to an object that is gone.
template<typename Result, typename Handler> void VaultLockService::whenFinished(QFuture<Result> future, Handler handler)
{
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, handler = std::move(handler)] {
        watcher->deleteLater();
        try {
            handler(watcher->result());
        } catch (const std::exception&) {
            // An observer of the new state failed; the state itself is complete by then.
            qWarning("VaultLockService: an observer of the lock state failed");
        }
    });
    watcher->setFuture(std::move(future));
}

QString VaultLockService::UnlockError::localizedDescription() const
{
    return QObject::tr("Set a login password for this computer to protect your vault.");
}

VaultLockService::VaultLockService(VaultKeyStore& keyStore, SystemEvents& events, IdleTime& idleTime,
                                   Settings& settings, ClipboardClearing& clipboard, QObject* parent)
    : QObject(parent)
    , m_keyStore(keyStore)
    , m_idleTime(idleTime)
    , m_settings(settings)
    , m_clipboard(clipboard)
{
    // Data on disk means a vault, whatever the keyring says; the keyring's answer comes later.
    m_hasVault = VaultKeyStore::vaultDataExists();
    VaultKeyStore* store = &m_keyStore;
    QFuture<bool> probed
        = store->enqueue([store] { return store->keychainItemExistsWithoutUI(VaultKeyStore::vaultKeyAccount); });
    whenFinished(std::move(probed), [this](bool present) {
        if (present)
            setHasVault(true);
    });

    m_idleTimer.setInterval(idleCheckInterval);
    connect(&m_idleTimer, &QTimer::timeout, this, &VaultLockService::checkIdle);

    // Connections to `this` end with the service, so a late notice does nothing.
    connect(&events, &SystemEvents::willSleep, this, &VaultLockService::lockIfSleepLockingIsOn);
    connect(&events, &SystemEvents::screensDidSleep, this, &VaultLockService::lockIfSleepLockingIsOn);
    connect(&events, &SystemEvents::screenIsLocked, this, &VaultLockService::lockIfSleepLockingIsOn);
    connect(&events, &SystemEvents::didResignActive, this, &VaultLockService::lockOnFocusLoss);
}

VaultLockService::~VaultLockService()
{
    if (m_pendingContext)
        m_pendingContext->invalidate();
}

void VaultLockService::setHasVault(bool hasVault)
{
    if (m_hasVault == hasVault)
        return;
    m_hasVault = hasVault;
    emit hasVaultChanged();
}

void VaultLockService::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void VaultLockService::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void VaultLockService::setIdleCheckInterval(std::chrono::milliseconds interval)
{
    m_idleTimer.setInterval(interval);
}

void VaultLockService::unlock()
{
    if (m_state == State::unlocking)
        return;
    const quint64 attempt = ++m_unlockAttempt;
    setState(State::unlocking);
    setErrorMessage(QString());

    VaultKeyStore* keyStore = &m_keyStore;
    QFuture<StepResult> created = keyStore->enqueue([keyStore] {
        StepResult result;
        try {
            if (!keyStore->canUseDeviceAuthentication())
                throw UnlockError(UnlockError::noDeviceSecurity);
            keyStore->createVaultKeyIfNeeded();
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    whenFinished(std::move(created), [this, attempt](const StepResult& result) {
        if (attempt != m_unlockAttempt)
            return;
        if (result.error)
            return failUnlock(attempt, result.error);
        continueUnlock(attempt);
    });
}

void VaultLockService::continueUnlock(quint64 attempt)
{
    setHasVault(true);
    // An unlock while unlocked finds the key in memory: no prompt, no keychain read.
    if (currentVaultKey.hasKey())
        return finishUnlock(attempt, QByteArray());

    const QString reason = tr("unlock your Moravelle vault");
    auto context = std::make_shared<AuthenticationContext>();
    m_pendingContext = context;
    VaultKeyStore* keyStore = &m_keyStore;
    QFuture<StepResult> loaded = keyStore->enqueue([keyStore, reason, context] {
        StepResult result;
        try {
            result.keyBytes = wipedOnRelease(keyStore->loadVaultKeyData(reason, *context));
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
    whenFinished(std::move(loaded), [this, attempt](const StepResult& result) {
        // A lock came first: the key read is dropped (and wiped with the result).
        if (attempt != m_unlockAttempt)
            return;
        m_pendingContext.reset();
        if (result.error)
            return failUnlock(attempt, result.error);
        finishUnlock(attempt, *result.keyBytes);
    });
}

void VaultLockService::finishUnlock(quint64 attempt, QByteArray keyBytes)
{
    if (!keyBytes.isEmpty()) {
        const std::optional<SymmetricKey> key = SymmetricKey::fromBytes(keyBytes);
        secureWipe(keyBytes);
        if (!key)
            return failUnlock(attempt, std::make_exception_ptr(CryptoError(CryptoError::keyMissing)));
        currentVaultKey.store(*key);
    }
    // Counted and armed before anybody hears of it: an observer that fails must not leave an open
    // vault without its idle lock.
    ++m_unlockGeneration;
    restartIdleTimer();
    setState(State::unlocked);
    emit unlockGenerationChanged();
    emit VaultEvents::shared().vaultDidUnlock();
}

void VaultLockService::failUnlock(quint64, const std::exception_ptr& error)
{
    m_pendingContext.reset();
    setState(State::locked);
    std::optional<QString> message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        message = unlockErrorMessage(failure);
    } catch (...) {
        message = Error("VaultLockService", 0).localizedDescription();
    }
    setErrorMessage(message.value_or(QString()));
}

void VaultLockService::lock()
{
    if (m_state == State::locked)
        return;
    ++m_unlockAttempt;
    if (std::shared_ptr<AuthenticationContext> context = std::move(m_pendingContext))
        context->invalidate();
    if (currentVaultKey.hasKey()) {
        // An observer that fails must not keep the key in memory.
        try {
            emit VaultEvents::shared().vaultWillLock();
        } catch (const std::exception&) {
            qWarning("VaultLockService: an observer of the coming lock failed");
        }
    }
    currentVaultKey.clear();
    m_clipboard.clear();
    removeSharedPhotosDirectory();
    m_idleTimer.stop();
    setState(State::locked);
    emit VaultEvents::shared().vaultDidLock();
}

std::optional<QString> VaultLockService::unlockErrorMessage(const std::exception& error)
{
    if (const auto* authentication = dynamic_cast<const OwnerAuthenticationError*>(&error)) {
        if (authentication->isCancellation())
            return std::nullopt;
    }
    if (const auto* keychain = dynamic_cast<const KeychainError*>(&error)) {
        // The keyring's own prompt dismissed: as silent as our own.
        if (keychain->code() == KeychainError::userCanceled)
            return std::nullopt;
        if (keychain->code() == KeychainError::missingEntitlement)
            return tr("This copy of Moravelle can't use the keyring. Make sure a Secret Service keyring is running "
                      "in your session.");
    }
    if (const auto* known = dynamic_cast<const Error*>(&error))
        return known->localizedDescription();
    return Error("VaultLockService", 0).localizedDescription();
}

void VaultLockService::restartIdleTimer()
{
    m_idleTimer.start();
}

void VaultLockService::checkIdle()
{
    // Read on every pass, so a changed setting applies within one interval.
    const qint64 timeout = m_settings.integer(SettingsKey::autoLockSeconds);
    if (timeout > 0 && m_idleTime.secondsSinceLastInput() >= static_cast<double>(timeout))
        lock();
}

void VaultLockService::lockIfSleepLockingIsOn()
{
    if (m_settings.boolean(SettingsKey::lockOnSleep))
        lock();
}

void VaultLockService::lockOnFocusLoss()
{
    // While unlocking, focus goes to prompts (the keyring's own unlock dialog); that must not
    // abandon the unlock the owner is answering.
    if (m_state == State::unlocked && m_settings.integer(SettingsKey::autoLockSeconds) == 0)
        lock();
}
