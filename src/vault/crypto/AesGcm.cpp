#include "vault/crypto/AesGcm.h"

#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Fetched once: an implicit fetch on every call costs more than sealing a short field.
const EVP_CIPHER* aes256gcm()
{
    static const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher)
        throw CipherError(CipherError::underlyingFailure);
    return cipher;
}

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw CipherError(CipherError::underlyingFailure);
    return ctx;
}

void check(int result)
{
    if (result != 1)
        throw CipherError(CipherError::underlyingFailure);
}

auto* bytes(char* p)
{
    return reinterpret_cast<unsigned char*>(p);
}

auto* bytes(const char* p)
{
    return reinterpret_cast<const unsigned char*>(p);
}

// Writes nonce ‖ ciphertext ‖ tag to `out`; the plaintext may already stand where the ciphertext
// goes (the cipher works in place), but must not overlap it otherwise.
void sealInto(const char* plaintext, qsizetype size, char* out, const SymmetricKey& key)
{
    char* nonce = out;
    char* ciphertext = nonce + AesGcm::nonceSize;
    char* tag = ciphertext + size;

    if (RAND_bytes(bytes(nonce), AesGcm::nonceSize) != 1)
        throw CipherError(CipherError::randomSourceFailure);

    auto ctx = newContext();
    check(EVP_EncryptInit_ex2(ctx.get(), aes256gcm(), key.data(), bytes(nonce), nullptr));
    int written = 0;
    if (size > 0)
        check(EVP_EncryptUpdate(ctx.get(), bytes(ciphertext), &written, bytes(plaintext), static_cast<int>(size)));
    int finalWritten = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), bytes(ciphertext + written), &finalWritten));
    if (written + finalWritten != size)
        throw CipherError(CipherError::underlyingFailure);
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, AesGcm::tagSize, tag));
}

} // namespace

QString CipherError::localizedDescription() const
{
    if (code() == dataTooLarge)
        return QStringLiteral("The data is too large to encrypt or decrypt in one piece (the limit is about 2 GB).");
    return Error::localizedDescription();
}

SealedBox SealedBox::fromCombined(QByteArray combined)
{
    if (combined.size() < AesGcm::overhead)
        throw CipherError(CipherError::incorrectParameterSize);
    return SealedBox(std::move(combined));
}

namespace AesGcm {

QByteArray seal(QByteArrayView plaintext, const SymmetricKey& key)
{
    if (plaintext.size() > maxPlaintextSize)
        throw CipherError(CipherError::dataTooLarge);
    QByteArray out(plaintext.size() + overhead, Qt::Uninitialized);
    sealInto(plaintext.data(), plaintext.size(), out.data(), key);
    return out;
}

void sealInPlace(std::span<char> frame, const SymmetricKey& key)
{
    const auto size = static_cast<qsizetype>(frame.size());
    if (size < overhead)
        throw CipherError(CipherError::incorrectParameterSize);
    if (size - overhead > maxPlaintextSize)
        throw CipherError(CipherError::dataTooLarge);
    sealInto(frame.data() + nonceSize, size - overhead, frame.data(), key);
}

QByteArray open(const SealedBox& box, const SymmetricKey& key)
{
    return AesGcmOpener(key).open(box);
}

} // namespace AesGcm

AesGcmOpener::AesGcmOpener(const SymmetricKey& key)
    : m_context(newContext().release())
{
    // The key alone: each value sets its own nonce, and the key schedule stays in the context.
    if (EVP_DecryptInit_ex2(m_context, aes256gcm(), key.data(), nullptr, nullptr) != 1) {
        EVP_CIPHER_CTX_free(m_context);
        throw CipherError(CipherError::underlyingFailure);
    }
}

AesGcmOpener::~AesGcmOpener()
{
    EVP_CIPHER_CTX_free(m_context);
}

QByteArray AesGcmOpener::open(const SealedBox& box)
{
    const QByteArrayView ciphertext = box.ciphertext();
    // Checked before anything is allocated: a length cut down to an int would verify and release
    // only part of the value.
    if (ciphertext.size() > AesGcm::maxPlaintextSize)
        throw CipherError(CipherError::dataTooLarge);
    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);

    // Unverified plaintext never leaves this function, and is wiped on every way out but success.
    try {
        // A fresh nonce restarts the whole computation, also after a value that failed to open.
        check(EVP_DecryptInit_ex2(m_context, nullptr, nullptr, bytes(box.nonce().data()), nullptr));
        int written = 0;
        if (!ciphertext.isEmpty())
            check(EVP_DecryptUpdate(m_context, bytes(plaintext.data()), &written, bytes(ciphertext.data()),
                                    static_cast<int>(ciphertext.size())));
        // The library only reads the expected tag, but its signature is not const.
        unsigned char tag[AesGcm::tagSize];
        std::memcpy(tag, box.tag().data(), sizeof tag);
        check(EVP_CIPHER_CTX_ctrl(m_context, EVP_CTRL_AEAD_SET_TAG, AesGcm::tagSize, tag));
        int finalWritten = 0;
        if (EVP_DecryptFinal_ex(m_context, bytes(plaintext.data() + written), &finalWritten) != 1)
            throw CipherError(CipherError::authenticationFailure);
    } catch (...) {
        OPENSSL_cleanse(plaintext.data(), static_cast<size_t>(plaintext.size()));
        throw;
    }
    return plaintext;
}
