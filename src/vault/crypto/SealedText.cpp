#include "vault/crypto/SealedText.h"

#include "common/Error.h"
#include "vault/crypto/VaultCrypto.h"

#include <QStringDecoder>

namespace SealedText {

std::optional<QString> open(const QByteArray& sealed)
{
    QByteArray plain;
    try {
        plain = decryptData(sealed);
    } catch (const Error&) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(plain);
    plain.fill('\0');
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString openOrLegacy(const std::optional<QByteArray>& sealed, const QString& legacy)
{
    if (!sealed)
        return legacy;
    return open(*sealed).value_or(QString());
}

} // namespace SealedText
