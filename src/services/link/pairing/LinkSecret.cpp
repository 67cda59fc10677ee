/*
 * Derives keys and names for separate purposes from one pairing's secret with OpenSSL's HKDF. The
 * secret goes in as the key and a label as the info, so each label yields its own independent
 * bytes. The service name takes the same path, then shortens the result and turns it into
 * hexadecimal text. Bytes returned by derive belong to the caller, who has to wipe them.
 */
#include "services/link/pairing/LinkSecret.h"

#include "common/SecureWipe.h"
#include "services/link/pairing/LinkProtocol.h"
#include "vault/crypto/AesGcm.h"

#include <memory>
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <utility>

namespace linksecret {

struct KdfFree
{
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

QByteArray hkdfSha256(QByteArrayView key, QByteArrayView info, qsizetype length)
{
    const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    // A failed fetch carries through as a null context, so the one check below covers both steps.
    const std::unique_ptr<EVP_KDF_CTX, KdfFree> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context)
        throw CipherError(CipherError::underlyingFailure);

    // OpenSSL takes the parameters as non-const buffers but only reads them. Without a salt
    // parameter HKDF uses the RFC's zero salt, as the phone does.
    char digest[] = "SHA256";
    // The entries point at the digest, key and info without copying, so all three must stay alive
    // until the derivation returns. A length of 0 makes OpenSSL measure the digest name itself,
    // and the end entry stops its scan.
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(key.data()),
                                          static_cast<size_t>(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                          static_cast<size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    // The buffer's size tells HKDF how many bytes to produce; on failure it may be partly filled,
    // hence the wipe before the throw.
    QByteArray output(length, Qt::Uninitialized);
    if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(output.data()),
                       static_cast<size_t>(output.size()), parameters)
        != 1) {
        secureWipe(output);
        throw CipherError(CipherError::underlyingFailure);
    }
    return output;
}

} // namespace linksecret

LinkSecret::LinkSecret(QByteArray data)
    : m_data(std::move(data))
{
}

LinkSecret::~LinkSecret()
{
    secureWipe(m_data);
}

QByteArray LinkSecret::derive(QByteArrayView label) const
{
    return linksecret::hkdfSha256(m_data, label, 32);
}

QString LinkSecret::serviceName() const
{
    QByteArray derived = derive(LinkProtocol::serviceNameLabel);
    // Six of the 32 bytes become 12 digits, which with the 10-character prefix makes a
    // 22-character name.
    const QString name
        = QLatin1StringView(LinkProtocol::serviceNamePrefix.data(), qsizetype(LinkProtocol::serviceNamePrefix.size()))
        + hexEncoded(derived.first(6));
    secureWipe(derived);
    return name;
}

QString hexEncoded(QByteArrayView bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    QString text(bytes.size() * 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        // Without the cast, a byte such as 0xC5 could be negative where char is signed and index
        // outside the table; as 197 it gives 12 and 5, so "c5".
        const auto value = static_cast<unsigned char>(byte);
        *out++ = QLatin1Char(digits[value >> 4]);
        *out++ = QLatin1Char(digits[value & 0xF]);
    }
    return text;
}
