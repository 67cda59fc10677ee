#include "credentials/services/WebsiteDomain.h"

#include "credentials/services/UnicodeText.h"
#include "credentials/services/UrlComponents.h"

#include <QList>

std::optional<QString> normalizedDomain(QStringView text)
{
    QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (QChar c : trimmed) {
        if (c.isSpace())
            return std::nullopt;
    }
    if (!trimmed.contains(QStringLiteral("://")))
        trimmed.prepend(QStringLiteral("https://"));

    const std::optional<UrlComponents> components = UrlComponents::parse(trimmed);
    if (!components || !components->scheme)
        return std::nullopt;
    const QString scheme = components->scheme->toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    if (components->percentEncodedUser || components->percentEncodedPassword)
        return std::nullopt;

    const std::optional<QString> decodedHost = components->host();
    if (!decodedHost)
        return std::nullopt;
    QStringView host(*decodedHost);
    while (host.startsWith(u'.'))
        host = host.sliced(1);
    while (host.endsWith(u'.'))
        host.chop(1);
    const QString result = host.toString().toLower();

    if (!result.contains(u'.') || result.contains(QStringLiteral("..")))
        return std::nullopt;
    for (QStringView label : QStringView(result).split(u'.')) {
        if (label.startsWith(u'-') || label.endsWith(u'-'))
            return std::nullopt;
    }
    for (const char32_t c : result.toUcs4()) {
        if (c != u'-' && c != u'.' && !UnicodeText::isAlphanumeric(c))
            return std::nullopt;
    }
    return result;
}
