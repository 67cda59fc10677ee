/*
 * Computes a keyed hash of a constant text, so the same vault key gives the same result every
 * time.
 */
#include "services/backup/restore/StagedRestore.h"

#include "vault/crypto/AesGcm.h"
#include "vault/crypto/SymmetricKey.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace BackupService {

QByteArray stagingKeyFingerprint(const SymmetricKey& key)
{
    static constexpr char label[] = "Moravelle restore staging key";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // sizeof label - 1 leaves the terminating zero out of the hashed text.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(SymmetricKey::size),
              reinterpret_cast<const unsigned char*>(label), sizeof label - 1, digest, &length))
        throw CipherError(CipherError::underlyingFailure);
    // SHA-256 fills 32 bytes of digest; the first 16 are copied out.
    return QByteArray(reinterpret_cast<const char*>(digest), 16);
}

} // namespace BackupService
