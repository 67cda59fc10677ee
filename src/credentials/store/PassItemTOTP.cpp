/*
 * Opens a login's sealed URI and parses it; a missing, unopenable or malformed URI gives nullopt,
 * so callers need not catch TOTPAccountError.
 */
#include "credentials/store/PassItemTOTP.h"

#include "vault/crypto/SealedText.h"
#include "vault/records/PassItem.h"

std::optional<TOTPAccount> totpAccount(const PassItem& item)
{
    if (!item.encryptedTOTPURI)
        return std::nullopt;
    const auto uri = SealedText::open(*item.encryptedTOTPURI);
    if (!uri)
        return std::nullopt;
    try {
        return TOTPAccount::parse(*uri);
    } catch (const TOTPAccountError&) {
        return std::nullopt;
    }
}
