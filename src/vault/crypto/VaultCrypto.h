#pragma once

#include "common/Error.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

// The vault's own sealing errors. The cipher's errors (short input, failed authentication)
// are CipherError and pass through unchanged.
class CryptoError : public Error
{
public:
    enum Code
    {
        keyMissing,
        encodingFailed,
        // Kept so the cases match the stored numbering; nothing raises it.
        decodingFailed,
        encryptionFailed,
    };
    explicit CryptoError(Code code)
        : Error("CryptoError", code)
    {
    }
};

// The one process-wide slot of the vault key, filled exactly while the vault is unlocked.
// A reader gets the whole key or nothing, and keeps its copy for the operation at hand even when
// the slot is cleared meanwhile; the key bytes are wiped once the last copy goes away.
class VaultKeySlot
{
public:
    using KeyPointer = std::shared_ptr<const SymmetricKey>;

    constexpr VaultKeySlot() = default;
    VaultKeySlot(const VaultKeySlot&) = delete;
    VaultKeySlot& operator=(const VaultKeySlot&) = delete;

    KeyPointer load() const;
    void store(const SymmetricKey& key);
    void clear();
    bool hasKey() const;

private:
    mutable std::mutex m_mutex;
    KeyPointer m_key;
};

inline VaultKeySlot currentVaultKey;

// Seals the text's UTF-8 bytes under the vault key. CryptoError(encodingFailed) for text that has
// no UTF-8 form (checked first), CryptoError(keyMissing) while the vault is locked.
QByteArray encryptString(const QString& text);
// Seals under the given key with a fresh nonce: nonce ‖ ciphertext ‖ tag.
QByteArray encryptData(QByteArrayView plaintext, const SymmetricKey& key);
// Splits sealed bytes; CipherError(incorrectParameterSize) below 28 bytes.
SealedBox makeSealedBox(const QByteArray& sealed);
// Opens under the vault key. CryptoError(keyMissing) while locked, whatever the input; then
// CipherError(incorrectParameterSize) or CipherError(authenticationFailure).
QByteArray decryptData(const QByteArray& sealed);
// Opens under the given key: for work that must not stop when the vault locks meanwhile.
QByteArray decryptData(const QByteArray& sealed, const SymmetricKey& key);
bool hasVaultKey();
