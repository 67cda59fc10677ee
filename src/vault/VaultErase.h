#pragma once

#include <functional>

class Keychain;
class ModelContext;
class NotificationCenter;

// Wipes the vault on this computer: every record and group in the store, everything in the
// vault folder, "SharedPhotos", the pending notifications, what is shared with the AutoFill
// plug-in, and the vault key in memory and in the keyring. Run with the vault locked, on the
// main thread.
//
// A failing delete or save throws its store error before anything else is touched, and rolls
// the context back so that no later save commits half an erase. Files that cannot be removed are
// left and ignored. When the vault key cannot be removed from the keyring, or is still found
// there afterwards, the rest is already erased and KeychainError or VaultEraseError is thrown.
//
// `removeAutoFillSharedStore` turns AutoFill off everywhere the application keeps it; without
// one, the shared store alone is disabled (flag off, folder removed).
void eraseAllVaultData(ModelContext& context, Keychain& keychain, NotificationCenter& notifications,
                       const std::function<void()>& removeAutoFillSharedStore = {});
