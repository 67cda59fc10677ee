#pragma once

#include "platform/keychain/Keychain.h"
#include "vault/SymmetricKey.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class AuthenticationContext;
class OwnerAuthenticator;
class Settings;

// The vault key in the keychain: created on the first unlock, readable only after the owner
// authenticated, and the launch housekeeping around it. Every call that reaches the keychain
// blocks; called on the main thread, that work is moved to a worker and waited for.
class VaultKeyStore
{
public:
    static inline const QString bundleIdentifier = QStringLiteral("net.holmvarde.Moravelle-Mac");
    // The keychain group the plug-in reads from; items added without a group land in it.
    static inline const QString defaultAccessGroup = QStringLiteral("Q7K2M9XT4R.net.holmvarde.Moravelle-Mac");
    static inline const QString vaultKeyAccount = QStringLiteral("artceykiruiv.hdmsbooxg");
    static inline const QString legacyPasscodeAccount = QStringLiteral("wrenfield.passcode");
    static inline const QString hasLaunchedKey = QStringLiteral("cobbleHearth.hasLaunched");
    static inline const QString hasCompletedOnboardingKey = QStringLiteral("cobbleHearth.hasCompletedOnboarding");

    VaultKeyStore(Keychain& keychain, OwnerAuthenticator& authenticator, Settings& settings);

    // The service name of every item: the application identifier, "Wrenfield" when it is empty.
    static QString serviceName(const QString& identifier);
    static QString keychainService();

    // Whether vault data exists that only the stored key can open: a non-empty file anywhere in
    // the group folder (the store and what is shared with the plug-in) or any entry in the vault
    // folder.
    static bool vaultDataExists();

    KeychainQuery baseKeychainQuery(const QString& account, const std::optional<QString>& accessGroup = {}) const;
    // Never prompts; an item that exists but cannot be read without the owner counts as present.
    bool keychainItemExistsWithoutUI(const QString& account, const std::optional<QString>& accessGroup = {});
    // Adds the item unless one exists; an existing item is left exactly as it is. KeychainError
    // with the status on failure.
    void addProtectedKeychainItem(QByteArrayView bytes, const QString& account,
                                  const std::optional<QString>& accessGroup, KeychainAccess access);
    // KeychainError with the status on failure (unknown when the keyring gave no data).
    QByteArray readProtectedKeychainItem(const QString& account, const std::optional<QString>& accessGroup,
                                         const AuthenticationContext& context);
    void deleteLegacyPasscode();

    bool canUseDeviceAuthentication();
    void createVaultKeyIfNeeded();
    // Blocks while the owner answers the prompt: call it off the main thread. Throws
    // OwnerAuthenticationError.
    void authenticateDeviceOwner(const QString& reason, AuthenticationContext& context);
    // CryptoError(keyMissing) without a prompt when there is no key item; otherwise authenticates
    // with `context` and reads the key. The context is invalidated afterwards. Off the main thread.
    QByteArray loadVaultKeyData(const QString& reason, AuthenticationContext& context);
    QByteArray loadVaultKeyData(const QString& reason);
    // The key in memory when there is one (no keychain call, no prompt); otherwise loads it and
    // puts it into `currentVaultKey`. Off the main thread.
    SymmetricKey unlockVaultKey(const QString& reason);

    // Once per launch, before anything else uses the keychain.
    void runLaunchHousekeeping();

private:
    Keychain& m_keychain;
    OwnerAuthenticator& m_authenticator;
    Settings& m_settings;
};
