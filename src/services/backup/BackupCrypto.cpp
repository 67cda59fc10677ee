/*
 * Derives a key from a password with PBKDF2 and seals or opens parts with AES-256-GCM through
 * OpenSSL. A sealed part is a nonce, the ciphertext and a tag. The sealer and opener each serve
 * one part: construction sets key, nonce and associated data, update may run many times, and
 * finish produces or checks the tag. The functions seal and open wrap that sequence for parts held
 * whole in memory. Plaintext coming out of the opener's update is unverified until finish returns.
 */
#include "services/backup/BackupCrypto.h"

#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "vault/crypto/AesGcm.h"

#include <limits>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// Counted in UTF-8 bytes, not characters: seven ASCII letters are too short, while four letters of
// two bytes each are enough.
constexpr qsizetype minimumPasswordBytes = 8;

// OpenSSL takes these lengths as int, so a larger size has to fail here instead of being cut down
// by the cast.
int cipherLength(qsizetype size)
{
    if (size > std::numeric_limits<int>::max())
        throw BackupCryptoError(BackupCryptoError::sealFailed);
    return static_cast<int>(size);
}

const unsigned char* bytesOf(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

namespace BackupCrypto {

// The same password, salt and iterations give the same key, which is why the archive header stores
// the last two. Both the encoded password and the raw key bytes are wiped on every way out.
SymmetricKey deriveKey(const QString& password, QByteArrayView salt, quint32 iterations)
{
    QByteArray passwordBytes = password.toUtf8();
    const ScopedWipe wipePassword([&] { secureWipe(passwordBytes); });
    if (passwordBytes.size() < minimumPasswordBytes || salt.isEmpty())
        throw BackupCryptoError(BackupCryptoError::passwordTooShort);
    // The count is passed on as an int, so a value above its maximum would turn negative.
    if (iterations == 0 || iterations > static_cast<quint32>(std::numeric_limits<int>::max()))
        throw BackupCryptoError(BackupCryptoError::keyDerivationFailed);

    QByteArray derived(SymmetricKey::size, '\0');
    const ScopedWipe wipeDerived([&] { secureWipe(derived); });
    // OpenSSL reports success as 1.
    if (PKCS5_PBKDF2_HMAC(passwordBytes.constData(), static_cast<int>(passwordBytes.size()), bytesOf(salt),
                          cipherLength(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(derived.size()), reinterpret_cast<unsigned char*>(derived.data()))
        != 1)
        throw BackupCryptoError(BackupCryptoError::keyDerivationFailed);
    return *SymmetricKey::fromBytes(derived);
}

// Lays out nonce, ciphertext and tag in one buffer. An empty plaintext is allowed and gives
// exactly the overhead.
QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView associatedData)
{
    BackupPartSealer sealer(key, associatedData);
    QByteArray combined(overhead + plaintext.size(), Qt::Uninitialized);
    std::copy(sealer.nonce().cbegin(), sealer.nonce().cend(), combined.begin());
    sealer.update(plaintext, combined.data() + nonceSize);
    const QByteArray tag = sealer.finish();
    std::copy(tag.cbegin(), tag.cend(), combined.end() - tagSize);
    return combined;
}

QByteArray randomBytes()
{
    QByteArray bytes(randomByteCount, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
        throw CipherError(CipherError::randomSourceFailure);
    return bytes;
}

} // namespace BackupCrypto

// Draws a fresh random nonce for each part, because GCM loses its protection when a nonce is used
// twice with the same key.
BackupPartSealer::BackupPartSealer(const SymmetricKey& key, QByteArrayView associatedData)
    : m_context(EVP_CIPHER_CTX_new())
    , m_nonce(BackupCrypto::nonceSize, Qt::Uninitialized)
{
    if (!m_context)
        throw BackupCryptoError(BackupCryptoError::sealFailed);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_nonce.data()), static_cast<int>(m_nonce.size())) != 1) {
        // The destructor does not run when a constructor throws, so each failure after the
        // allocation has to free the context by hand.
        EVP_CIPHER_CTX_free(m_context);
        throw CipherError(CipherError::randomSourceFailure);
    }
    int ignored = 0;
    // A null output pointer tells OpenSSL that the bytes are associated data: they count towards
    // the tag but produce no output. This has to come before any plaintext.
    if (EVP_EncryptInit_ex(m_context, EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(m_nonce)) != 1
        || (!associatedData.isEmpty()
            && EVP_EncryptUpdate(m_context, nullptr, &ignored, bytesOf(associatedData),
                                 cipherLength(associatedData.size()))
                != 1)) {
        EVP_CIPHER_CTX_free(m_context);
        throw BackupCryptoError(BackupCryptoError::sealFailed);
    }
}

BackupPartSealer::~BackupPartSealer()
{
    EVP_CIPHER_CTX_free(m_context);
}

// GCM works as a stream, so each call gives exactly as many bytes as it takes, and the output
// needs no spare room for padding.
void BackupPartSealer::update(QByteArrayView plaintext, char* out)
{
    if (plaintext.isEmpty())
        return;
    int written = 0;
    if (EVP_EncryptUpdate(m_context, reinterpret_cast<unsigned char*>(out), &written, bytesOf(plaintext),
                          cipherLength(plaintext.size()))
            != 1
        || written != plaintext.size())
        throw BackupCryptoError(BackupCryptoError::sealFailed);
}

// To be called once, after the last update. GCM holds no bytes back, so any output from the final
// call is treated as a failure; the tag can be fetched only after that call.
QByteArray BackupPartSealer::finish()
{
    unsigned char rest[16];
    int written = 0;
    QByteArray tag(BackupCrypto::tagSize, Qt::Uninitialized);
    if (EVP_EncryptFinal_ex(m_context, rest, &written) != 1 || written != 0
        || EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_GET_TAG, BackupCrypto::tagSize, tag.data()) != 1)
        throw BackupCryptoError(BackupCryptoError::sealFailed);
    return tag;
}

BackupPartOpener::BackupPartOpener(const SymmetricKey& key, QByteArrayView nonce, QByteArrayView associatedData)
    : m_context(EVP_CIPHER_CTX_new())
{
    // Freeing a null context is allowed, so one branch serves both conditions.
    if (!m_context || nonce.size() != BackupCrypto::nonceSize) {
        EVP_CIPHER_CTX_free(m_context);
        throw BackupCryptoError(BackupCryptoError::wrongPassword);
    }
    int ignored = 0;
    if (EVP_DecryptInit_ex(m_context, EVP_aes_256_gcm(), nullptr, key.data(), bytesOf(nonce)) != 1
        || (!associatedData.isEmpty()
            && EVP_DecryptUpdate(m_context, nullptr, &ignored, bytesOf(associatedData),
                                 static_cast<int>(associatedData.size()))
                != 1)) {
        EVP_CIPHER_CTX_free(m_context);
        // The opener uses this one code for its failures. Whether it really points to the password
        // or to damage is decided by the archive reader, which knows if an earlier part opened.
        throw BackupCryptoError(BackupCryptoError::wrongPassword);
    }
}

BackupPartOpener::~BackupPartOpener()
{
    EVP_CIPHER_CTX_free(m_context);
}

// Writes plaintext before the tag is checked, so the caller must be ready to throw it away if
// finish() fails.
void BackupPartOpener::update(QByteArrayView ciphertext, char* out)
{
    if (ciphertext.isEmpty())
        return;
    int written = 0;
    if (ciphertext.size() > std::numeric_limits<int>::max()
        || EVP_DecryptUpdate(m_context, reinterpret_cast<unsigned char*>(out), &written, bytesOf(ciphertext),
                             static_cast<int>(ciphertext.size()))
            != 1
        || written != ciphertext.size())
        throw BackupCryptoError(BackupCryptoError::wrongPassword);
}

void BackupPartOpener::finish(QByteArrayView tag)
{
    unsigned char rest[16];
    int written = 0;
    // The control call takes a pointer to non-const data, hence the copy.
    QByteArray tagCopy = tag.toByteArray();
    // The tag must be set before the final call, and a 0 from that call is a forgery or damage.
    if (tag.size() != BackupCrypto::tagSize
        || EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_GCM_SET_TAG, BackupCrypto::tagSize, tagCopy.data()) != 1
        || EVP_DecryptFinal_ex(m_context, rest, &written) != 1)
        throw BackupCryptoError(BackupCryptoError::wrongPassword);
}

QByteArray BackupPartOpener::open(QByteArrayView combined, const SymmetricKey& key, QByteArrayView associatedData)
{
    // Guards the slicing below: a shorter input has no room for nonce and tag, and the ciphertext
    // length would come out negative.
    if (combined.size() < BackupCrypto::overhead)
        throw BackupCryptoError(BackupCryptoError::wrongPassword);
    BackupPartOpener opener(key, combined.first(BackupCrypto::nonceSize), associatedData);
    const QByteArrayView ciphertext
        = combined.sliced(BackupCrypto::nonceSize, combined.size() - BackupCrypto::overhead);
    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    opener.update(ciphertext, plaintext.data());
    try {
        opener.finish(combined.last(BackupCrypto::tagSize));
    } catch (...) {
        // The bytes are already decrypted here but failed verification, so they are wiped before
        // the error goes on.
        secureWipe(plaintext);
        throw;
    }
    return plaintext;
}
