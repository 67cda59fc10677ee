/*
 * Makes, compares and wipes 256-bit keys, which come either from the random source or from exactly
 * 32 given bytes.
 */
#include "vault/crypto/SymmetricKey.h"

#include "vault/crypto/AesGcm.h"

#include <cstring>
#include <openssl/crypto.h>
#include <openssl/rand.h>

SymmetricKey SymmetricKey::random()
{
    SymmetricKey key;
    if (RAND_bytes(key.m_bytes.data(), static_cast<int>(size)) != 1)
        throw CipherError(CipherError::randomSourceFailure);
    return key;
}

std::optional<SymmetricKey> SymmetricKey::fromBytes(QByteArrayView bytes)
{
    if (static_cast<std::size_t>(bytes.size()) != size)
        return std::nullopt;
    SymmetricKey key;
    std::memcpy(key.m_bytes.data(), bytes.data(), size);
    return key;
}

SymmetricKey::~SymmetricKey()
{
    // Unlike a plain memset on a dying object, this call is not optimised away.
    OPENSSL_cleanse(m_bytes.data(), size);
}

bool SymmetricKey::operator==(const SymmetricKey& other) const
{
    // Takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), size) == 0;
}
