#pragma once

#include "common/Error.h"
#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <limits>
#include <openssl/types.h>
#include <span>

// AES-256-GCM with a 96-bit nonce, a 128-bit tag and no associated data.
namespace AesGcm {

inline constexpr qsizetype nonceSize = 12;
inline constexpr qsizetype tagSize = 16;
// The sealed form of the empty plaintext: nonce and tag only.
inline constexpr qsizetype overhead = nonceSize + tagSize;
// The cipher takes one length of type int per call; the sealed form stays within it as well.
inline constexpr qsizetype maxPlaintextSize = std::numeric_limits<int>::max() - overhead;

} // namespace AesGcm

// The errors of the cipher itself, apart from the vault's own CryptoError.
class CipherError : public Error
{
public:
    enum Code
    {
        // Sealed bytes too short to hold a nonce and a tag.
        incorrectParameterSize,
        // Wrong key, or bytes that were altered: nothing of the plaintext is released.
        authenticationFailure,
        // The cryptographic library itself failed (allocation, random source).
        randomSourceFailure,
        underlyingFailure,
        // More than one cipher call can take (maxPlaintextSize); nothing is sealed or opened.
        dataTooLarge,
    };
    explicit CipherError(Code code)
        : Error("CipherError", code)
    {
    }

    QString localizedDescription() const override;
};

// One sealed value split into its parts; `combined` is the stored form nonce ‖ ciphertext ‖ tag.
class SealedBox
{
public:
    // Splits the stored form; CipherError(incorrectParameterSize) below 28 bytes.
    static SealedBox fromCombined(QByteArray combined);

    QByteArrayView nonce() const { return QByteArrayView(m_combined).first(AesGcm::nonceSize); }
    QByteArrayView ciphertext() const
    {
        return QByteArrayView(m_combined).sliced(AesGcm::nonceSize, m_combined.size() - AesGcm::overhead);
    }
    QByteArrayView tag() const { return QByteArrayView(m_combined).last(AesGcm::tagSize); }
    const QByteArray& combined() const { return m_combined; }

private:
    explicit SealedBox(QByteArray combined)
        : m_combined(std::move(combined))
    {
    }

    QByteArray m_combined;
};

namespace AesGcm {

// Seals under a fresh random nonce; returns the combined form. CipherError(dataTooLarge) above
// maxPlaintextSize.
QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key);
// Seals where the bytes stand, for a value too large to copy: `frame` holds nonceSize spare bytes,
// the plaintext, and tagSize spare bytes, and becomes the combined form. CipherError(incorrectParameterSize)
// for a frame shorter than the overhead, CipherError(dataTooLarge) above maxPlaintextSize.
void sealInPlace(std::span<char> frame, const SymmetricKey& key);
// Opens and verifies; the plaintext is returned only after the tag checked out.
// CipherError(dataTooLarge) for a ciphertext above maxPlaintextSize.
QByteArray open(const SealedBox& box, const SymmetricKey& key);

} // namespace AesGcm

// Opens many sealed values under one key: the cipher context and its key set-up are made once, and
// each value brings only its nonce, which matters when a run opens thousands of short fields.
// `open` checks and fails exactly as AesGcm::open does. One thread at a time; the key schedule is
// wiped when the opener goes.
class AesGcmOpener
{
public:
    // CipherError(underlyingFailure) when the cipher cannot be set up.
    explicit AesGcmOpener(const SymmetricKey& key);
    ~AesGcmOpener();
    AesGcmOpener(const AesGcmOpener&) = delete;
    AesGcmOpener& operator=(const AesGcmOpener&) = delete;

    QByteArray open(const SealedBox& box);

private:
    EVP_CIPHER_CTX* m_context;
};
