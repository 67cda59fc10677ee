#include "credentials/services/WebsiteDomain.h"

#include "credentials/services/UnicodeText.h"
#include "credentials/services/UrlComponents.h"

#include <QList>

namespace {

bool isAsciiSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isUnreserved(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// Most service names are plain ASCII: words with spaces, bare hosts, or http(s) addresses of a host,
// a port and a path of unreserved characters. For those, the same answer as the full reading below
// without building the text's components; false, leaving `domain` alone, for anything else.
bool plainAsciiDomain(QStringView text, std::optional<QString>& domain)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    if (any >= 0x80)
        return false;

    const char16_t* begin = text.utf16();
    const char16_t* end = begin + text.size();
    while (begin < end && isAsciiSpace(*begin))
        ++begin;
    while (end > begin && isAsciiSpace(end[-1]))
        --end;
    domain = std::nullopt;
    if (begin == end)
        return true;

    const QStringView trimmed(begin, end);
    const bool hasScheme
        = trimmed.startsWith(u"https://", Qt::CaseInsensitive) || trimmed.startsWith(u"http://", Qt::CaseInsensitive);
    const char16_t* at = hasScheme ? begin + (trimmed[4] == u':' ? 7 : 8) : begin;

    // The host, its port and its path in one pass; a space anywhere inside is refused outright.
    const char16_t* host = at;
    while (at < end && (isAsciiAlphanumeric(*at) || *at == u'.' || *at == u'-'))
        ++at;
    const char16_t* hostEnd = at;
    if (at < end && *at == u':') {
        ++at;
        const char16_t* digits = at;
        while (at < end && *at >= u'0' && *at <= u'9')
            ++at;
        // Without a scheme of its own, "://" would make the host a scheme.
        if (!hasScheme && at == digits && end - at >= 2 && at[0] == u'/' && at[1] == u'/')
            return false;
    }
    if (at < end && *at != u'/')
        return isAsciiSpace(*at);
    for (; at < end; ++at) {
        if (*at != u'/' && !isUnreserved(*at))
            return isAsciiSpace(*at);
    }

    while (host < hostEnd && *host == u'.')
        ++host;
    while (hostEnd > host && hostEnd[-1] == u'.')
        --hostEnd;
    // At least one dot, no empty label, and no label that starts or ends with "-".
    bool hasDot = false;
    for (const char16_t* c = host; c < hostEnd; ++c) {
        if (*c == u'.') {
            if (c[-1] == u'.' || c[-1] == u'-' || c[1] == u'-')
                return true;
            hasDot = true;
        }
    }
    if (!hasDot || *host == u'-' || hostEnd[-1] == u'-')
        return true;
    QString lower(hostEnd - host, Qt::Uninitialized);
    QChar* out = lower.data();
    for (const char16_t* c = host; c < hostEnd; ++c)
        *out++ = QChar(*c >= u'A' && *c <= u'Z' ? char16_t(*c - u'A' + u'a') : *c);
    domain = std::move(lower);
    return true;
}

} // namespace

std::optional<QString> normalizedDomain(QStringView text)
{
    if (std::optional<QString> domain; plainAsciiDomain(text, domain))
        return domain;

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
