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

    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isAsciiSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isAsciiSpace(text[end - 1].unicode()))
        --end;
    QStringView rest = text.sliced(begin, end - begin);
    domain = std::nullopt;
    if (rest.isEmpty())
        return true;
    for (const QChar c : rest) {
        if (isAsciiSpace(c.unicode()))
            return true;
    }

    if (rest.startsWith(u"https://", Qt::CaseInsensitive))
        rest = rest.sliced(8);
    else if (rest.startsWith(u"http://", Qt::CaseInsensitive))
        rest = rest.sliced(7);
    else if (rest.contains(u"://"))
        return false;

    qsizetype hostEnd = 0;
    while (hostEnd < rest.size()
           && (isAsciiAlphanumeric(rest[hostEnd].unicode()) || rest[hostEnd] == u'.' || rest[hostEnd] == u'-'))
        ++hostEnd;
    QStringView host = rest.first(hostEnd);
    qsizetype at = hostEnd;
    if (at < rest.size() && rest[at] == u':') {
        ++at;
        while (at < rest.size() && rest[at] >= u'0' && rest[at] <= u'9')
            ++at;
    }
    if (at < rest.size()) {
        if (rest[at] != u'/')
            return false;
        for (const QChar c : rest.sliced(at)) {
            if (c != u'/' && !isUnreserved(c.unicode()))
                return false;
        }
    }

    while (host.startsWith(u'.'))
        host = host.sliced(1);
    while (host.endsWith(u'.'))
        host.chop(1);
    if (!host.contains(u'.') || host.contains(u".."))
        return true;
    // No label may start or end with "-".
    for (qsizetype i = 0; i < host.size(); ++i) {
        if (host[i] == u'-' && (i == 0 || i == host.size() - 1 || host[i - 1] == u'.' || host[i + 1] == u'.'))
            return true;
    }
    QString lower(host.size(), Qt::Uninitialized);
    QChar* out = lower.data();
    for (const QChar c : host)
        *out++ = c >= u'A' && c <= u'Z' ? QChar(c.unicode() - u'A' + u'a') : c;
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
