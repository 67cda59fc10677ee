#include "vault/lifecycle/VaultKeyStore.h"

#include "common/SecureWipe.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/OwnerAuthenticator.h"
#include "platform/keychain/KeychainError.h"
#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStoreError.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/VaultSchema.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>

namespace {

// Whether the store file holds any record. A file that cannot be read as a store counts as holding
// some: it may be a damaged store whose records only this key opens.
bool storeHoldsRecords(const QString& path)
{
    try {
        SQLite::Database database(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        for (const QString& model : VaultSchemaV1_0_0::models()) {
            const std::string query = "SELECT EXISTS (SELECT 1 FROM \"" + model.toStdString() + "\")";
            if (database.execAndGet(query).getInt() != 0)
                return true;
        }
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

bool isPresent(KeychainStatus status)
{
    return status == KeychainStatus::success || status == KeychainStatus::interactionNotAllowed
        || status == KeychainStatus::authFailed;
}

} // namespace

VaultKeyStore::VaultKeyStore(Keychain& keychain, OwnerAuthenticator& authenticator, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_keychain(keychain)
    , m_authenticator(authenticator)
    , m_settings(settings)
{
    m_queue.setMaxThreadCount(1);
}

VaultKeyStore::~VaultKeyStore()
{
    m_queue.waitForDone();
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
    const QFileInfo store(ModelContainer::defaultStorePath());
    QDirIterator groupFiles(AppPaths::groupDir(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
    while (groupFiles.hasNext()) {
        const QFileInfo file(groupFiles.next());
        if (file.size() == 0 || file.suffix() == QLatin1String("conf"))
            continue;
        if (file.absolutePath() == store.absolutePath()) {
            if (file.fileName() == store.fileName()) {
                if (storeHoldsRecords(store.absoluteFilePath()))
                    return true;
                continue;
            }
            // Its journals hold nothing that reading the store itself does not see.
            if (file.fileName().startsWith(store.fileName() + QLatin1Char('-')))
                continue;
        }
        return true;
    }
    QDirIterator vaultEntries(AppPaths::vaultDir(),
                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return vaultEntries.hasNext();
}

KeychainQuery VaultKeyStore::baseKeychainQuery(const QString& account, const std::optional<QString>& accessGroup) const
{
    return KeychainQuery { keychainService(), account, accessGroup };
}

bool VaultKeyStore::keychainItemExistsWithoutUI(const QString& account, const std::optional<QString>& accessGroup)
{
    return isPresent(m_keychain.probe(baseKeychainQuery(account, accessGroup)));
}

void VaultKeyStore::addProtectedKeychainItem(QByteArrayView bytes, const QString& account,
                                             const std::optional<QString>& accessGroup, KeychainAccess access)
{
    const KeychainStatus status = m_keychain.add(baseKeychainQuery(account, accessGroup), bytes, access);
    if (status != KeychainStatus::success && status != KeychainStatus::duplicateItem)
        throw KeychainError(status);
}

QByteArray VaultKeyStore::readProtectedKeychainItem(const QString& account, const std::optional<QString>& accessGroup,
                                                    const AuthenticationContext& context)
{
    KeychainReadResult result = m_keychain.read(baseKeychainQuery(account, accessGroup), &context);
    if (result.status != KeychainStatus::success) {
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
    m_keychain.remove(KeychainQuery { QString(), legacyPasscodeAccount, std::nullopt });
}

bool VaultKeyStore::canUseDeviceAuthentication()
{
    return m_authenticator.canAuthenticate();
}

void VaultKeyStore::createVaultKeyIfNeeded()
{
    const KeychainStatus status = m_keychain.probe(baseKeychainQuery(vaultKeyAccount));
    if (isPresent(status))
        return;
    // A keyring that cannot answer, or data that only the missing key opens, never gets a new key:
    // it would make everything sealed so far unreadable for good.
    if (status != KeychainStatus::itemNotFound)
        throw KeychainError(status);
    if (vaultDataExists())
        throw VaultKeyStoreError(VaultKeyStoreError::vaultKeyNotFound);
    const SymmetricKey key = SymmetricKey::random();
    addProtectedKeychainItem(key.bytes(), vaultKeyAccount, std::nullopt, KeychainAccess::userPresence);
}

void VaultKeyStore::authenticateDeviceOwner(const QString& reason, AuthenticationContext& context)
{
    m_authenticator.authenticate(context, reason);
}

QByteArray VaultKeyStore::loadVaultKeyData(const QString& reason, AuthenticationContext& context)
{
    if (!keychainItemExistsWithoutUI(vaultKeyAccount))
        throw CryptoError(CryptoError::keyMissing);
    struct Release
    {
        AuthenticationContext& context;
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
    if (const VaultKeySlot::KeyPointer key = currentVaultKey.load())
        return *key;
    QByteArray bytes = loadVaultKeyData(reason);
    const std::optional<SymmetricKey> key = SymmetricKey::fromBytes(bytes);
    secureWipe(bytes);
    if (!key)
        throw CryptoError(CryptoError::keyMissing);
    currentVaultKey.store(*key);
    return *key;
}

QFuture<void> VaultKeyStore::runLaunchHousekeeping()
{
    const bool firstLaunch = !m_settings.boolean(hasLaunchedKey);
    const bool onboarded = m_settings.boolean(hasCompletedOnboardingKey);
    if (firstLaunch)
        currentVaultKey.clear();
    return enqueue([this, firstLaunch, onboarded] {
               deleteLegacyPasscode();
               if (firstLaunch) {
                   // Settings and vault data live apart: a lost settings file must not cost the only
                   // key that opens data still on disk. A key without any data is a left-over.
                   if (!vaultDataExists())
                       m_keychain.remove(baseKeychainQuery(vaultKeyAccount));
                   return false;
               }
               return !onboarded && keychainItemExistsWithoutUI(vaultKeyAccount);
           })
        .then(this, [this, firstLaunch](bool completedOnboarding) {
            if (firstLaunch)
                m_settings.setValue(hasLaunchedKey, true);
            else if (completedOnboarding)
                m_settings.setValue(hasCompletedOnboardingKey, true);
        });
}
