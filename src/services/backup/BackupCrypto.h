#pragma once

#include "common/Error.h"
#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <openssl/types.h>

// The failures of the archive's own cryptography. The cases carry no text of their own: the backup
// screens phrase them for the user.
class BackupCryptoError : public Error
{
public:
    enum Code
    {
        // A recovery password of fewer than 8 UTF-8 bytes, or an empty salt.
        passwordTooShort,
        keyDerivationFailed,
        sealFailed,
        // A sealed part did not open before any other had: the wrong password, or damage that cannot
        // be told from it. The archive reader reports one failing after another opened as damage.
        wrongPassword,
    };
    explicit BackupCryptoError(Code code)
        : Error("BackupCryptoError", code)
    {
    }
};

// Key derivation and sealing of the backup archive. Stateless; any thread. Derivation is slow on
// purpose, so callers run it on a worker, never on the main thread.
namespace BackupCrypto {

inline constexpr qsizetype nonceSize = 12;
inline constexpr qsizetype tagSize = 16;
inline constexpr qsizetype overhead = nonceSize + tagSize;
inline constexpr qsizetype randomByteCount = 32;

// PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes as typed, 32 bytes out. The byte copy of the
// password is wiped before returning. BackupCryptoError(passwordTooShort) below 8 bytes or with an
// empty salt; keyDerivationFailed when the derivation itself fails.
SymmetricKey deriveKey(const QString& password, QByteArrayView salt, quint32 iterations);
// AES-256-GCM under a fresh random nonce, authenticating `associatedData` (empty: none); returns
// nonce ‖ ciphertext ‖ tag.
QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key, QByteArrayView associatedData = {});
// 32 bytes from the system's secure generator; throws rather than return anything fixed.
QByteArray randomBytes();

} // namespace BackupCrypto

// Seals one part whose bytes arrive in chunks, so that a large entry never sits whole in memory.
// The output is the same combined form as BackupCrypto::seal: nonce(), then every update(), then
// finish(). The key schedule is wiped when the sealer goes.
class BackupPartSealer
{
public:
    BackupPartSealer(const SymmetricKey& key, QByteArrayView associatedData);
    ~BackupPartSealer();
    BackupPartSealer(const BackupPartSealer&) = delete;
    BackupPartSealer& operator=(const BackupPartSealer&) = delete;

    const QByteArray& nonce() const { return m_nonce; }
    // Writes the ciphertext of `plaintext` (same length) to `out`.
    void update(QByteArrayView plaintext, char* out);
    // The tag; the sealer is spent afterwards.
    QByteArray finish();

private:
    EVP_CIPHER_CTX* m_context;
    QByteArray m_nonce;
};

// Opens one part chunk by chunk. What update() gives is unverified until finish() returns: callers
// hold it provisionally and release nothing before then. Every failure is
// BackupCryptoError(wrongPassword).
class BackupPartOpener
{
public:
    BackupPartOpener(const SymmetricKey& key, QByteArrayView nonce, QByteArrayView associatedData);
    ~BackupPartOpener();
    BackupPartOpener(const BackupPartOpener&) = delete;
    BackupPartOpener& operator=(const BackupPartOpener&) = delete;

    void update(QByteArrayView ciphertext, char* out);
    void finish(QByteArrayView tag);

    // A whole sealed part at once; wrongPassword below 28 bytes or when it does not authenticate.
    static QByteArray open(QByteArrayView combined, const SymmetricKey& key, QByteArrayView associatedData);

private:
    EVP_CIPHER_CTX* m_context;
};
