#pragma once

#include "RealisticVault.h"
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

// Fills a store as a user's vault of `count` logins holds it (RealisticVault): the logins in four
// groups, with their two-factor accounts and "Recently Deleted" share, and one note for every ten
// logins in groups of their own. The caller saves.
inline void insertSealedLogins(ModelContext& context, int count)
{
    RealisticVault::insertLogins(context, count, RealisticVault::insertPasswordGroups(context));
    RealisticVault::insertNotes(context, count / 10, RealisticVault::insertNoteGroups(context));
}

// How many of the first `count` logins are outside "Recently Deleted": the passwords screen lists
// these.
inline int liveLoginCount(int count)
{
    int live = 0;
    for (int i = 0; i < count; ++i)
        live += RealisticVault::login(i).trashed ? 0 : 1;
    return live;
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
