/*
 * Manages the vault key's keyring item and puts the unlocked key into currentVaultKey. Unlocking
 * tries memory first, then checks that the item exists, authenticates the owner, reads the item
 * with that same context and stores the key for later calls. Keyring calls go through
 * offMainThread, but the owner's prompt runs on the caller's thread. Launch housekeeping has to
 * come first, as it may clear the key in memory and remove the stored one.
 */
#include "vault/VaultKeyStore.h"

#include "common/SecureWipe.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/OwnerAuthenticator.h"
#include "platform/keychain/KeychainError.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"
#include "vault/VaultCrypto.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>
#include <QtConcurrent>
#include <exception>
#include <type_traits>

namespace {

// Keyring calls may block for long (bus activation, a slow daemon): never on the main thread.
template<typename Function> auto offMainThread(Function function) -> std::invoke_result_t<Function>
{
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no main thread to spare, and a worker thread may block, so
    // the function runs in place.
    if (!application || QThread::currentThread() != application->thread())
        return function();
    using Result = std::invoke_result_t<Function>;
    // Carries the exception across threads with its type intact; QtConcurrent would hand on a
    // foreign one as QUnhandledException, and callers could no longer catch KeychainError.
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        // Capturing by reference works because waitForFinished keeps these locals alive until the
        // worker is done.
        QtConcurrent::run([&] {
            try {
                function();
            } catch (...) {
                failure = std::current_exception();
            }
        }).waitForFinished();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        // An optional spares Result a default constructor; once no failure is rethrown below, it
        // surely holds a value.
        std::optional<Result> result;
        QtConcurrent::run([&] {
            try {
                result.emplace(function());
            } catch (...) {
                failure = std::current_exception();
            }
        }).waitForFinished();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace

VaultKeyStore::VaultKeyStore(Keychain& keychain, OwnerAuthenticator& authenticator, Settings& settings)
    : m_keychain(keychain)
    , m_authenticator(authenticator)
    , m_settings(settings)
{
}

QString VaultKeyStore::serviceName(const QString& identifier)
{
    return identifier.isEmpty() ? QStringLiteral("Wrenfield") : identifier;
}

QString VaultKeyStore::keychainService()
{
    static const QString service = serviceName(bundleIdentifier);
    return service;
}

bool VaultKeyStore::vaultDataExists()
{
    QDirIterator groupFiles(AppPaths::groupDir(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
    while (groupFiles.hasNext()) {
        groupFiles.next();
        // Empty files are passed over, as they hold nothing that a key could open.
        if (groupFiles.fileInfo().size() > 0)
            return true;
    }
    QDirIterator vaultEntries(AppPaths::vaultDir(),
                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Here one entry of any kind is enough, even an empty subfolder or a file of zero bytes.
    return vaultEntries.hasNext();
}

KeychainQuery VaultKeyStore::baseKeychainQuery(const QString& account, const std::optional<QString>& accessGroup) const
{
    return KeychainQuery { keychainService(), account, accessGroup };
}

bool VaultKeyStore::keychainItemExistsWithoutUI(const QString& account, const std::optional<QString>& accessGroup)
{
    const KeychainQuery query = baseKeychainQuery(account, accessGroup);
    const KeychainStatus status = offMainThread([&] { return m_keychain.probe(query); });
    // Every other status, a failed keyring call included, reads as absent.
    return status == KeychainStatus::success || status == KeychainStatus::interactionNotAllowed
        || status == KeychainStatus::authFailed;
}

void VaultKeyStore::addProtectedKeychainItem(QByteArrayView bytes, const QString& account,
                                             const std::optional<QString>& accessGroup, KeychainAccess access)
{
    const KeychainQuery query = baseKeychainQuery(account, accessGroup);
    const KeychainStatus status = offMainThread([&] { return m_keychain.add(query, bytes, access); });
    // A duplicate counts as done, but the stored bytes may then differ from the ones passed in; a
    // caller that needs the item's value has to read it back.
    if (status != KeychainStatus::success && status != KeychainStatus::duplicateItem)
        throw KeychainError(status);
}

QByteArray VaultKeyStore::readProtectedKeychainItem(const QString& account, const std::optional<QString>& accessGroup,
                                                    const AuthenticationContext& context)
{
    const KeychainQuery query = baseKeychainQuery(account, accessGroup);
    KeychainReadResult result = offMainThread([&] { return m_keychain.read(query, &context); });
    if (result.status != KeychainStatus::success) {
        // A failed read may still have left bytes in the result, so they are wiped before the
        // throw.
        secureWipe(result.value);
        throw KeychainError(result.status);
    }
    if (result.value.isEmpty())
        throw KeychainError(KeychainError::unknown);
    return result.value;
}

void VaultKeyStore::deleteLegacyPasscode()
{
    // The old item had no service; the delete stays confined to this application's schema.
    const KeychainQuery query { QString(), legacyPasscodeAccount, std::nullopt };
    offMainThread([&] { m_keychain.remove(query); });
}

bool VaultKeyStore::canUseDeviceAuthentication()
{
    return m_authenticator.canAuthenticate();
}

void VaultKeyStore::createVaultKeyIfNeeded()
{
    if (keychainItemExistsWithoutUI(vaultKeyAccount))
        return;
    const SymmetricKey key = SymmetricKey::random();
    // The new key is not put into currentVaultKey. Unlocking reads it back from the keyring, so if
    // another caller added a key first, that one is used.
    addProtectedKeychainItem(key.bytes(), vaultKeyAccount, std::nullopt, KeychainAccess::userPresence);
}

void VaultKeyStore::authenticateDeviceOwner(const QString& reason, AuthenticationContext& context)
{
    m_authenticator.authenticate(context, reason);
}

QByteArray VaultKeyStore::loadVaultKeyData(const QString& reason, AuthenticationContext& context)
{
    // Checked before authenticating, so that the owner is not prompted for a key that does not
    // exist.
    if (!keychainItemExistsWithoutUI(vaultKeyAccount))
        throw CryptoError(CryptoError::keyMissing);
    struct Release
    {
        AuthenticationContext& context;
        // Runs on return and on a throw alike, after the key has been read, so one authentication
        // serves one read only.
        ~Release() { context.invalidate(); }
    } release { context };
    authenticateDeviceOwner(reason, context);
    return readProtectedKeychainItem(vaultKeyAccount, std::nullopt, context);
}

QByteArray VaultKeyStore::loadVaultKeyData(const QString& reason)
{
    AuthenticationContext context;
    return loadVaultKeyData(reason, context);
}

SymmetricKey VaultKeyStore::unlockVaultKey(const QString& reason)
{
    // Holding the pointer keeps the key alive while it is copied, even if the slot is cleared
    // meanwhile.
    if (const VaultKeySlot::KeyPointer key = currentVaultKey.load())
        return *key;
    QByteArray bytes = loadVaultKeyData(reason);
    const std::optional<SymmetricKey> key = SymmetricKey::fromBytes(bytes);
    // Wiped before the check, so the raw bytes are gone on both paths; bytes that make no key are
    // reported as keyMissing too.
    secureWipe(bytes);
    if (!key)
        throw CryptoError(CryptoError::keyMissing);
    currentVaultKey.store(*key);
    return *key;
}

void VaultKeyStore::runLaunchHousekeeping()
{
    deleteLegacyPasscode();
    if (!m_settings.boolean(hasLaunchedKey)) {
        currentVaultKey.clear();
        // Settings and vault data live apart: a lost settings file must not cost the only key
        // that opens data still on disk. A key without any data is a left-over and goes.
        if (!vaultDataExists()) {
            const KeychainQuery query = baseKeychainQuery(vaultKeyAccount);
            offMainThread([&] { m_keychain.remove(query); });
        }
        // Set last: if a step above throws, the flag stays unset and the next launch takes this
        // branch again.
        m_settings.setValue(hasLaunchedKey, true);
        return;
    }
    // A stored key shows that the vault was set up. After lost settings with data on disk, the
    // first launch keeps the key and returns above; the next one finds it here and restores the
    // flag if it is still unset.
    if (!m_settings.boolean(hasCompletedOnboardingKey) && keychainItemExistsWithoutUI(vaultKeyAccount))
        m_settings.setValue(hasCompletedOnboardingKey, true);
}
