/*
 * Opens sealed UTF-8 fields as text and turns failure into an empty optional. Both `open`
 * overloads pass their decryption to one helper, which decodes the bytes and then blanks them.
 */
#include "vault/crypto/SealedText.h"

#include "common/Error.h"
#include "vault/crypto/VaultCrypto.h"

#include <QStringDecoder>

namespace SealedText {

namespace {

template<typename Decrypt> std::optional<QString> openWith(Decrypt decrypt)
{
    QByteArray plain;
    try {
        plain = decrypt();
    } catch (const Error&) {
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end an error instead of input awaiting more;
    // ConvertInitialBom keeps a leading U+FEFF as part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(plain);
    plain.fill('\0');
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> open(const QByteArray& sealed)
{
    return openWith([&] { return decryptData(sealed); });
}

std::optional<QString> open(const QByteArray& sealed, const SymmetricKey& key)
{
    return openWith([&] { return decryptData(sealed, key); });
}

QString openOrLegacy(const std::optional<QByteArray>& sealed, const QString& legacy)
{
    if (!sealed)
        return legacy;
    return open(*sealed).value_or(QString());
}

} // namespace SealedText
