#pragma once

#include "platform/keychain/Keychain.h"
#include "platform/keychain/VaultKeyItem.h"
#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent>
#include <memory>
#include <optional>

class AuthenticationContext;
class OwnerAuthenticator;
class Settings;

// The vault key in the keychain: created on the first unlock, readable only after the owner
// authenticated, and the launch housekeeping around it. Every call that reaches the keychain
// blocks (bus activation, the keyring's own prompts): run those through `enqueue`, never on the
// main thread. The object itself lives on the main thread.
class VaultKeyStore : public QObject
{
    Q_OBJECT
public:
    static inline const QString bundleIdentifier = VaultKeyItem::service;
    // The keychain group the plug-in reads from; items added without a group land in it.
    static inline const QString defaultAccessGroup = VaultKeyItem::accessGroup;
    static inline const QString vaultKeyAccount = VaultKeyItem::account;
    static inline const QString legacyPasscodeAccount = QStringLiteral("wrenfield.passcode");
    static inline const QString hasLaunchedKey = QStringLiteral("cobbleHearth.hasLaunched");
    static inline const QString hasCompletedOnboardingKey = QStringLiteral("cobbleHearth.hasCompletedOnboarding");

    VaultKeyStore(Keychain& keychain, OwnerAuthenticator& authenticator, Settings& settings, QObject* parent = nullptr);
    // Waits for the keychain work already queued.
    ~VaultKeyStore() override;

    // Runs `work` on the key store's one worker, after everything queued before it: the launch
    // housekeeping, the probes and the unlock steps never overlap or overtake each other (a key
    // created by an early unlock is never deleted by the first launch's clean-up).
    template<typename Function> auto enqueue(Function work) { return QtConcurrent::run(&m_queue, std::move(work)); }
    QThreadPool& queue() { return m_queue; }

    // The service name of every item: the application identifier, "Wrenfield" when it is empty.
    static QString serviceName(const QString& identifier);
    static QString keychainService();

    // Whether vault data exists that only the stored key can open: a record in the store, any
    // other non-empty file in the group folder but the store's journals and plain settings files
    // (what is shared with the plug-in), or any entry in the vault folder. A store that cannot be
    // read counts as holding records.
    static bool vaultDataExists();

    KeychainQuery baseKeychainQuery(const QString& account, const std::optional<QString>& accessGroup = {}) const;

    // The calls below block: run them through `enqueue` (tests may call them directly).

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
    // Creates the key unless an item exists. Throws KeychainError when the keyring cannot say, and
    // VaultKeyStoreError(vaultKeyNotFound) when there is no item but vault data exists.
    void createVaultKeyIfNeeded();
    // Blocks while the owner answers the prompt. Throws OwnerAuthenticationError.
    void authenticateDeviceOwner(const QString& reason, AuthenticationContext& context);
    // CryptoError(keyMissing) without a prompt when there is no key item; otherwise authenticates
    // with `context` and reads the key. The context is invalidated afterwards.
    QByteArray loadVaultKeyData(const QString& reason, AuthenticationContext& context);
    QByteArray loadVaultKeyData(const QString& reason);
    // The key in memory when there is one (no keychain call, no prompt); otherwise loads it and
    // puts it into `currentVaultKey`.
    SymmetricKey unlockVaultKey(const QString& reason);

    // Once per launch, on the main thread, before anything else uses the keychain. The keychain
    // work is queued first on the worker; the settings flags are written back on the main thread
    // when it is done, which is when the future finishes.
    QFuture<void> runLaunchHousekeeping();

private:
    Keychain& m_keychain;
    OwnerAuthenticator& m_authenticator;
    Settings& m_settings;
    QThreadPool m_queue;
};
