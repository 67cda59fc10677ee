#include "services/link/pairing/LinkPairingCode.h"

#include "common/SecureWipe.h"
#include "common/UuidText.h"

QUrl LinkPairingCode::url() const
{
    // Assembled by hand: URL query builders leave "+" literal, which a form decoder reads as a space.
    QByteArray key = secret.data().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QByteArray text = "moravelle://pair?v=2&k=" + key + "&m=" + UuidText::format(hostID).toLatin1()
        + "&d=" + hostName.toUtf8().toPercentEncoding();
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    secureWipe(key);
    secureWipe(text);
    return url;
}
