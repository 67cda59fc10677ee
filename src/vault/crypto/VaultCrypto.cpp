/*
 * Keeps the vault key in a mutex-guarded slot and seals or opens values with it or with a key
 * passed in. Readers take a shared pointer under the lock and do the cipher work after releasing
 * it, so clearing the slot does not disturb an operation already running. The functions without a
 * key parameter load the slot once and hand over to those with one.
 */
#include "vault/crypto/VaultCrypto.h"

#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"

VaultKeySlot::KeyPointer VaultKeySlot::load() const
{
    std::lock_guard lock(m_mutex);
    return m_key;
}

void VaultKeySlot::store(const SymmetricKey& key)
{
    // The copy is allocated before locking, so the lock covers only the exchange of pointers and
    // the release of the slot's previous one.
    auto copy = std::make_shared<const SymmetricKey>(key);
    std::lock_guard lock(m_mutex);
    m_key = std::move(copy);
}

void VaultKeySlot::clear()
{
    KeyPointer old;
    {
        std::lock_guard lock(m_mutex);
        old.swap(m_key);
    }
    // `old` is released here, outside the lock; the key is wiped when its last holder lets go.
}

bool VaultKeySlot::hasKey() const
{
    std::lock_guard lock(m_mutex);
    return m_key != nullptr;
}

QByteArray encryptString(const QString& text)
{
    // QString holds UTF-16; a lone surrogate has no UTF-8 form.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate with a low one after it is a single character, as D83D DE00 is U+1F600,
        // so both units are skipped. A surrogate that gets past this test has no partner.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            throw CryptoError(CryptoError::encodingFailed);
    }
    const auto key = currentVaultKey.load();
    if (!key)
        throw CryptoError(CryptoError::keyMissing);
    QByteArray utf8 = text.toUtf8();
    const ScopedWipe wipeUtf8([&] { secureWipe(utf8); });
    return encryptData(utf8, *key);
}

QByteArray encryptData(QByteArrayView plaintext, const SymmetricKey& key)
{
    QByteArray sealed = AesGcm::seal(plaintext, key);
    if (sealed.size() != plaintext.size() + AesGcm::overhead)
        throw CryptoError(CryptoError::encryptionFailed);
    return sealed;
}

SealedBox makeSealedBox(const QByteArray& sealed)
{
    return SealedBox::fromCombined(sealed);
}

QByteArray decryptData(const QByteArray& sealed)
{
    const auto key = currentVaultKey.load();
    if (!key)
        throw CryptoError(CryptoError::keyMissing);
    return decryptData(sealed, *key);
}

QByteArray decryptData(const QByteArray& sealed, const SymmetricKey& key)
{
    return AesGcm::open(makeSealedBox(sealed), key);
}

bool hasVaultKey()
{
    return currentVaultKey.hasKey();
}
