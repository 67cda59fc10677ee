#pragma once

#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/settings/Settings.h"
#include "support/FakeOwnerAuthenticator.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContext.h"

#include <QString>
#include <cstdio>
#include <memory>
#include <optional>

// Inserts `count` logins sealed under the current vault key, as a vault of that size holds them;
// every `totpEvery`-th one (none for 0) also has a two-factor account. The caller saves.
inline void insertSealedLogins(ModelContext& context, int count, int totpEvery = 0)
{
    for (int i = 0; i < count; ++i) {
        std::optional<QByteArray> totp;
        if (totpEvery > 0 && i % totpEvery == 0)
            totp = encryptString(
                QStringLiteral("otpauth://totp/Site:user%1?secret=JBSWY3DPEHPK3PXP&issuer=Site").arg(i));
        context.insert(std::make_shared<PassItem>(
            encryptString(QStringLiteral("Service %1").arg(i)), encryptString(QString()),
            encryptString(QStringLiteral("user%1@example.org").arg(i)),
            encryptString(QStringLiteral("correct horse battery %1").arg(i)), encryptString(QStringLiteral("note")),
            totp, nullptr, Clock::now(), std::nullopt, i));
    }
}

// The state of a home after an earlier launch: `settings` say so, and `key` is the vault key in the
// session's keyring. With `keepExisting`, a vault key already there stays (one keyring serving
// several homes that share one key). False, with the reason on standard error, when the keyring will
// not take it.
inline bool putVaultKeyInKeyring(const SymmetricKey& key, Settings& settings, bool keepExisting = false)
{
    settings.setValue(VaultKeyStore::hasLaunchedKey, true);
    SecretServiceKeychain keychain(VaultKeyStore::defaultAccessGroup);
    FakeOwnerAuthenticator authenticator;
    VaultKeyStore keyStore(keychain, authenticator, settings);
    if (keepExisting && keyStore.keychainItemExistsWithoutUI(VaultKeyStore::vaultKeyAccount))
        return true;
    try {
        keyStore.addProtectedKeychainItem(key.bytes(), VaultKeyStore::vaultKeyAccount, std::nullopt,
                                          KeychainAccess::userPresence);
    } catch (const Error& error) {
        std::fprintf(stderr, "Could not put the vault key into the keyring: %s\n",
                     qPrintable(error.localizedDescription()));
        return false;
    }
    return keyStore.keychainItemExistsWithoutUI(VaultKeyStore::vaultKeyAccount);
}
