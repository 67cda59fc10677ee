#pragma once

#include <functional>

class CredentialIdentityStore;
class Keychain;
class ModelContext;
class NotificationCenter;

// Wipes the vault on this computer: every record and group in the store (and their traces in the
// store's file and its write-ahead log, while the store stays open), everything in the
// vault folder, "SharedPhotos", the pending notifications, what is shared with the AutoFill
// plug-in and the suggestions kept for the AutoFill host, and the vault key in memory and in the
// keyring. Run with the vault locked, on the main thread.
//
// A failing delete or save throws its store error before anything else is touched, and rolls
// the context back so that no later save commits half an erase. Files in the vault folder that
// cannot be removed are left and ignored. Every later step runs whatever the others do, and the
// key is always cleared and deleted; only then are failures reported: the keyring's own
// KeychainError or VaultEraseError(vaultKeyNotRemoved) when the key was all that failed,
// otherwise one VaultEraseError(notEverythingRemoved) that names everything left behind.
//
// The AutoFill parts belong to the layers above, which pass them in: `suggestions` is where the
// suggestions for the AutoFill host are kept, and `removeAutoFillSharedStore` turns AutoFill off
// everywhere the application keeps it and removes what the plug-in was given.
void eraseAllVaultData(ModelContext& context, Keychain& keychain, NotificationCenter& notifications,
                       CredentialIdentityStore& suggestions, const std::function<void()>& removeAutoFillSharedStore);
