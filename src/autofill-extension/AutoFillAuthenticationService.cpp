/*
 * Hands out the vault key for one AutoFill request once the owner has proved who they are. The
 * order is fixed: the enabled flag, whether the owner can authenticate, the prompt, the keychain
 * read, the cancellation flag, and last the check of the bytes. One AuthenticationContext carries
 * the proof from the prompt to the read, and a step that fails leaves by exception.
 */
#include "autofill-extension/AutoFillAuthenticationService.h"

#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "platform/auth/AuthenticationContext.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/auth/OwnerAuthenticator.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/VaultKeyItem.h"
#include "vault/crypto/AesGcm.h"

#include <QCoreApplication>
#include <QScopeGuard>

AutoFillAuthenticationService::AutoFillAuthenticationService(Keychain& keychain, OwnerAuthenticator& authenticator)
    : m_keychain(keychain)
    , m_authenticator(authenticator)
{
}

SymmetricKey AutoFillAuthenticationService::unlock(const AutoFillCancellation& cancellation) const
{
    {
        // Only for the flag: no prompt while AutoFill is off.
        AutoFillSharedStore store;
        if (!store.defaults().boolean(AutoFillSharedStore::enabledKey))
            throw AutoFillStoreError(AutoFillStoreError::disabled);
    }

    AuthenticationContext context;
    // The proof ends with this call, whichever way it ends.
    const auto invalidate = qScopeGuard([&] { context.invalidate(); });
    if (!m_authenticator.canAuthenticate())
        throw OwnerAuthenticationError(OwnerAuthenticationError::passcodeNotSet);
    m_authenticator.authenticate(
        context, QCoreApplication::translate("AutoFillAuthenticationService", "fill your saved password"));

    KeychainReadResult result = m_keychain.read(VaultKeyItem::query, &context);
    // Set up before the status is looked at, so the raw key bytes are wiped on the throwing paths
    // as well as on the normal return.
    const ScopedWipe wipeBytes([&] { secureWipe(result.value); });
    if (result.status != KeychainStatus::success)
        throw KeychainError(result.status);
    if (result.value.isEmpty())
        throw KeychainError(KeychainError::unknown);
    // Checked after the prompt, where the call may have waited long. A null pointer means that the
    // request cannot be given up.
    if (cancellation && cancellation->load())
        throw AutoFillCancellationError();
    std::optional<SymmetricKey> key = SymmetricKey::fromBytes(result.value);
    // Not a key the snapshot could ever open under: the same failure that opening it would give.
    if (!key)
        throw CipherError(CipherError::authenticationFailure);
    return *key;
}
