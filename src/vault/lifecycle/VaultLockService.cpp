#include "vault/lifecycle/VaultLockService.h"

#include "common/SecureWipe.h"
#include "common/WorkerTask.h"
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


namespace {

// The key bytes are wiped with the last copy, whether or not anybody used them (a late read that a
// lock made stale is dropped with its outcome).
std::shared_ptr<QByteArray> wipedOnRelease(QByteArray bytes)
{
    return std::shared_ptr<QByteArray>(new QByteArray(std::move(bytes)), [](QByteArray* value) {
        secureWipe(*value);
        delete value;
    });
}

} // namespace

template<typename Step, typename Then> void VaultLockService::runStep(quint64 attempt, Step step, Then then)
{
    // On the key store's one worker, so the steps never overtake its housekeeping; a lock moves the
    // attempts on, and the step's outcome is dropped.
    WorkerTask::runWhileCurrent(
        this, m_unlockAttempts, attempt, std::move(step),
        [then = std::move(then)](auto outcome) mutable {
            try {
                then(std::move(outcome));
            } catch (const std::exception&) {
                // An observer of the new state failed; the state itself is complete by then.
                qWarning("VaultLockService: an observer of the lock state failed");
            }
        },
        &m_keyStore.queue());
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
    WorkerTask::run(
        this, [store] { return store->keychainItemExistsWithoutUI(VaultKeyStore::vaultKeyAccount); },
        [this](WorkerOutcome<bool> present) {
            if (!present.failed() && present.value())
                setHasVault(true);
        },
        &store->queue());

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
    const quint64 attempt = m_unlockAttempts.next();
    setState(State::unlocking);
    setErrorMessage(QString());

    VaultKeyStore* keyStore = &m_keyStore;
    runStep(
        attempt,
        [keyStore] {
            if (!keyStore->canUseDeviceAuthentication())
                throw UnlockError(UnlockError::noDeviceSecurity);
            keyStore->createVaultKeyIfNeeded();
        },
        [this, attempt](WorkerOutcome<void> created) {
            if (created.failed())
                return failUnlock(created.error());
            continueUnlock(attempt);
        });
}

void VaultLockService::continueUnlock(quint64 attempt)
{
    setHasVault(true);
    // An unlock while unlocked finds the key in memory: no prompt, no keychain read.
    if (currentVaultKey.hasKey())
        return finishUnlock(QByteArray());

    const QString reason = tr("unlock your Moravelle vault");
    auto context = std::make_shared<AuthenticationContext>();
    m_pendingContext = context;
    VaultKeyStore* keyStore = &m_keyStore;
    runStep(
        attempt, [keyStore, reason, context] { return wipedOnRelease(keyStore->loadVaultKeyData(reason, *context)); },
        [this](WorkerOutcome<std::shared_ptr<QByteArray>> loaded) {
            m_pendingContext.reset();
            if (loaded.failed())
                return failUnlock(loaded.error());
            finishUnlock(*loaded.value());
        });
}

void VaultLockService::finishUnlock(QByteArray keyBytes)
{
    if (!keyBytes.isEmpty()) {
        const std::optional<SymmetricKey> key = SymmetricKey::fromBytes(keyBytes);
        secureWipe(keyBytes);
        if (!key)
            return failUnlock(std::make_exception_ptr(CryptoError(CryptoError::keyMissing)));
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

void VaultLockService::failUnlock(const std::exception_ptr& error)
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
    lock(true);
}

void VaultLockService::lock(bool onRequest)
{
    if (m_state == State::locked)
        return;
    m_lockedOnRequest = onRequest;
    m_unlockAttempts.invalidate();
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
        lock(false);
}

void VaultLockService::lockIfSleepLockingIsOn()
{
    if (m_settings.boolean(SettingsKey::lockOnSleep))
        lock(false);
}

void VaultLockService::lockOnFocusLoss()
{
    // While unlocking, focus goes to prompts (the keyring's own unlock dialog); that must not
    // abandon the unlock the owner is answering.
    if (m_state == State::unlocked && m_settings.integer(SettingsKey::autoLockSeconds) == 0)
        lock(false);
}
