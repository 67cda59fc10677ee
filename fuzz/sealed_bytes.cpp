// Sealed values reach us from the store, the vault folder, restores and the phone, and anyone who
// can write those can hand us any bytes: nothing but what was sealed under the key may ever open.
#include "FuzzSupport.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"

#include <QHash>
#include <QStringDecoder>
#include <optional>

namespace {

// The error opening `sealed` gives, or nullopt when it opens; both openers must agree.
std::optional<int> openError(const QByteArray& sealed, QByteArray* plaintext = nullptr)
{
    std::optional<int> viaOpen;
    std::optional<int> viaOpener;
    QByteArray opened;
    QByteArray openedByOpener;
    try {
        opened = AesGcm::open(SealedBox::fromCombined(sealed), fuzzKey());
    } catch (const CipherError& error) {
        viaOpen = error.code();
    }
    try {
        AesGcmOpener opener(fuzzKey());
        openedByOpener = opener.open(SealedBox::fromCombined(sealed));
    } catch (const CipherError& error) {
        viaOpener = error.code();
    }
    FUZZ_CHECK(viaOpen == viaOpener);
    FUZZ_CHECK(opened == openedByOpener);
    if (plaintext)
        *plaintext = opened;
    return viaOpen;
}

bool isRefusal(std::optional<int> error)
{
    return error == CipherError::authenticationFailure || error == CipherError::incorrectParameterSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzzBytes(data, size);

    // The input as sealed bytes: never opens.
    FUZZ_CHECK(isRefusal(openError(input)));
    FUZZ_CHECK(!SealedText::open(input));
    try {
        decryptData(input);
        FUZZ_CHECK(!"decryptData opened bytes that were never sealed");
    } catch (const CipherError& error) {
        FUZZ_CHECK(isRefusal(error.code()));
    }

    // The input as plaintext: seals and opens back, both ways of sealing alike.
    const QByteArray sealed = AesGcm::seal(input, fuzzKey());
    FUZZ_CHECK(sealed.size() == input.size() + AesGcm::overhead);
    QByteArray opened;
    FUZZ_CHECK(!openError(sealed, &opened));
    FUZZ_CHECK(opened == input);

    QByteArray frame = QByteArray(AesGcm::nonceSize, '\0') + input + QByteArray(AesGcm::tagSize, '\0');
    AesGcm::sealInPlace(frame, fuzzKey());
    FUZZ_CHECK(!openError(frame, &opened));
    FUZZ_CHECK(opened == input);

    // Text opens as what was sealed when it is UTF-8, and not at all when it is not.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(input);
    const std::optional<QString> openedText = SealedText::open(sealed);
    FUZZ_CHECK(openedText.has_value() == !utf8.hasError());
    if (openedText)
        FUZZ_CHECK(*openedText == text);

    // Damaged sealed bytes never open: any one bit flipped, any byte cut off or added.
    const std::size_t seed = qHash(input);
    QByteArray flipped = sealed;
    flipped[seed % sealed.size()] = static_cast<char>(flipped[seed % sealed.size()] ^ (1 << (seed % 8)));
    FUZZ_CHECK(isRefusal(openError(flipped)));
    FUZZ_CHECK(isRefusal(openError(sealed.first((seed >> 8) % sealed.size()))));
    FUZZ_CHECK(isRefusal(openError(sealed + char(seed))));
    FUZZ_CHECK(isRefusal(openError(frame.sliced(1) + frame.first(1))));
    return 0;
}
