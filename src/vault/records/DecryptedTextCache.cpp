#include "vault/records/DecryptedTextCache.h"

#include "vault/crypto/VaultCrypto.h"

#include <QStringDecoder>

namespace {

qsizetype utf8Length(const QString& text)
{
    return QStringView(text).toUtf8().size();
}

} // namespace

DecryptedTextCache::DecryptedTextCache()
    : m_plainText(costLimit)
    , m_searchableText(costLimit)
{
}

QString DecryptedTextCache::text(const std::optional<QByteArray>& sealed, const QString& fallback)
{
    if (!sealed || sealed->isEmpty())
        return fallback;
    bool remember = true;
    return openText(*sealed, remember);
}

QString DecryptedTextCache::openText(const QByteArray& sealed, bool& remember)
{
    if (const QString* hit = m_plainText.object(sealed))
        return *hit;

    QString opened;
    try {
        const QByteArray plaintext = decryptData(sealed);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        opened = decoder.decode(plaintext);
        if (decoder.hasError())
            opened.clear();
    } catch (const CryptoError& e) {
        // A read made while locked must not leave the field blank after the next unlock.
        if (e.code() == CryptoError::keyMissing) {
            remember = false;
            return {};
        }
    } catch (const Error&) {
        // Damaged bytes or another key: empty, and remembered so they are not opened again.
    }
    // A failed field costs nothing, yet stays so that it is not opened on every redraw.
    m_plainText.insert(sealed, new QString(opened), utf8Length(opened));
    return opened;
}

QString DecryptedTextCache::searchText(const std::optional<QByteArray>& sealed, const QString& fallback)
{
    if (!sealed || sealed->isEmpty())
        return fallback.toLower();
    if (const QString* hit = m_searchableText.object(*sealed))
        return *hit;

    bool remember = true;
    const QString lowered = openText(*sealed, remember).toLower();
    if (remember)
        m_searchableText.insert(*sealed, new QString(lowered), utf8Length(lowered));
    return lowered;
}

void DecryptedTextCache::removeAll()
{
    m_plainText.clear();
    m_searchableText.clear();
}
