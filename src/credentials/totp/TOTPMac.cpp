/*
 * Computes one-time codes with OpenSSL's HMAC in three stages: the constructor binds the digest to
 * a context, setKey keys it, and code runs one counter through it and shortens the result to
 * decimal digits. A failure in the constructor leaves the context null, which setKey reports as
 * false and code answers with the empty text.
 */
#include "credentials/totp/TOTPMac.h"

#include <cmath>
#include <cstdio>
#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace {

// Fetched once: a fetch by name on every code cost more than the hash itself.
EVP_MAC* hmac()
{
    static EVP_MAC* const fetched = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    return fetched;
}

const char* digestName(TOTPAlgorithm algorithm)
{
    switch (algorithm) {
    case TOTPAlgorithm::sha1:
        return OSSL_DIGEST_NAME_SHA1;
    case TOTPAlgorithm::sha256:
        return OSSL_DIGEST_NAME_SHA2_256;
    case TOTPAlgorithm::sha512:
        return OSSL_DIGEST_NAME_SHA2_512;
    }
    return OSSL_DIGEST_NAME_SHA1;
}

} // namespace

TOTPMac::TOTPMac(TOTPAlgorithm algorithm)
    : m_algorithm(algorithm)
{
    if (!hmac())
        return;
    m_context = EVP_MAC_CTX_new(hmac());
    if (!m_context)
        return;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digestName(algorithm)), 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_CTX_set_params(m_context, params) != 1) {
        EVP_MAC_CTX_free(m_context);
        m_context = nullptr;
    }
}

TOTPMac::~TOTPMac()
{
    // Freeing wipes the keyed state.
    EVP_MAC_CTX_free(m_context);
}

bool TOTPMac::setKey(QByteArrayView secret)
{
    static const unsigned char noKey = 0;
    // OpenSSL reads a null key as "keep the present one", so an empty secret is passed as a real
    // address with length 0.
    const auto* key = secret.isEmpty() ? &noKey : reinterpret_cast<const unsigned char*>(secret.data());
    m_keyed = m_context && EVP_MAC_init(m_context, key, static_cast<size_t>(secret.size()), nullptr) == 1;
    return m_keyed;
}

void TOTPMac::clearKey()
{
    setKey({});
    // setKey has just marked the empty key as usable; without this line code would give codes
    // under it.
    m_keyed = false;
}

QString TOTPMac::code(std::uint64_t counter, int digits)
{
    if (!m_keyed)
        return QString();
    // The counter goes in as eight bytes, highest first: 258 ends in 1, 2.
    unsigned char message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xFF);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t macLength = 0;
    // A null key starts again from the key set last.
    if (EVP_MAC_init(m_context, nullptr, 0, nullptr) != 1 || EVP_MAC_update(m_context, message, sizeof message) != 1
        || EVP_MAC_final(m_context, mac, &macLength, sizeof mac) != 1 || macLength < 20)
        return QString();

    // The offset is at most 15, so the four bytes read end at index 18, inside the 20 demanded
    // above.
    const unsigned offset = mac[macLength - 1] & 0x0F;
    const std::uint32_t value = (std::uint32_t(mac[offset] & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16)
        | (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);

    const int d = digits < 7 ? 6 : (digits > 8 ? 8 : digits);
    const auto modulus = static_cast<std::uint32_t>(std::pow(10.0, d));
    char text[16];
    // Leading zeros are kept: with six digits, 5000042 leaves 42 and gives "000042".
    std::snprintf(text, sizeof text, "%0*u", d, static_cast<unsigned>(value % modulus));
    return QString::fromLatin1(text);
}
