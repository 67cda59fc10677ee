/*
 * Computes SHA-256 digests through OpenSSL, in one call or piece by piece. The constructor,
 * `reset` and `result` each leave the context freshly initialised, so `addData` may follow any of
 * them and one object can hash several inputs in turn.
 */
#include "vault/crypto/Sha256.h"

#include "vault/crypto/AesGcm.h"

#include <openssl/evp.h>

void Sha256::Free::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    // On a throw here the member is already built, so its deleter still frees the context.
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw CipherError(CipherError::underlyingFailure);
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView data)
{
    if (EVP_DigestUpdate(m_context.get(), data.data(), static_cast<size_t>(data.size())) != 1)
        throw CipherError(CipherError::underlyingFailure);
}

void Sha256::reset()
{
    if (EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw CipherError(CipherError::underlyingFailure);
}

QByteArray Sha256::result()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    // A finalised context takes no more data until it is initialised again; if that fails, the
    // digest is withheld as well.
    if (EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1
        || length != 32 || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw CipherError(CipherError::underlyingFailure);
    return digest;
}

QByteArray Sha256::hash(QByteArrayView data)
{
    Sha256 sha;
    sha.addData(data);
    return sha.result();
}
