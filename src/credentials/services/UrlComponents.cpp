/*
 * Splits a URI reference into its parts and converts between raw and percent-encoded text. Parsing
 * peels the text from the outside in: scheme, then fragment, then query, then authority, and what
 * remains is the path. Each part is checked against its own character set before it is stored, and
 * the first failure refuses the whole text. Decoding waits until an accessor asks for it, so an
 * encoded delimiter cannot be mistaken for a real one while splitting.
 */
#include "credentials/services/UrlComponents.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>
#include <string_view>

namespace {

bool isAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// ASCII digits only; QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isUnreserved(QChar c)
{
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

bool isSubDelim(QChar c)
{
    return QStringView(u"!$&'()*+,;=").contains(c);
}

// "/" and "?" are left out, so callers add them where a part may hold them; "%" is handled by
// consistsOf.
bool isPchar(QChar c)
{
    return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@';
}

// Checks every character against `allowed`, letting well-formed percent escapes through.
template<typename Allowed> bool consistsOf(QStringView text, Allowed allowed)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and
            // it is refused. Only the form is checked here, not whether the bytes decode.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(QStringView text)
{
    if (text.isEmpty() || !isAlpha(text[0]))
        return false;
    for (QChar c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

// Takes the text between "//" and the next "/". On false, `out` may already hold a user or
// password, so the caller must drop it. An empty authority passes and leaves a present but empty
// host.
bool parseAuthority(QStringView authority, UrlComponents& out)
{
    // The last "@" ends the user information; an earlier one then falls inside it and is refused,
    // since "@" is not in its set.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = authority.first(at);
        if (!consistsOf(userInfo, [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':'; }))
            return false;
        // Only the first ":" separates, so "me:a:b@" gives the user "me" and the password "a:b".
        const qsizetype colon = userInfo.indexOf(u':');
        if (colon >= 0) {
            out.percentEncodedUser = userInfo.first(colon).toString();
            out.percentEncodedPassword = userInfo.sliced(colon + 1).toString();
        } else {
            out.percentEncodedUser = userInfo.toString();
        }
        authority = authority.sliced(at + 1);
    }

    QStringView host;
    QStringView rest;
    // Brackets come first because the literal holds colons of its own: "[::1]:80" gives the host
    // "[::1]", brackets included, and the port "80".
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        const QStringView literal = authority.sliced(1, close - 1);
        if (literal.isEmpty() || !std::all_of(literal.begin(), literal.end(), [](QChar c) {
                return isUnreserved(c) || isSubDelim(c) || c == u':';
            }))
            return false;
        host = authority.first(close + 1);
        rest = authority.sliced(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
    } else {
        const qsizetype colon = authority.indexOf(u':');
        host = colon >= 0 ? authority.first(colon) : authority;
        // `rest` keeps its colon. A second colon in an unbracketed host ends up in the port and
        // fails the digit check.
        rest = colon >= 0 ? authority.sliced(colon) : QStringView();
        if (!consistsOf(host, [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c.unicode() > 0x7F; }))
            return false;
    }
    if (!rest.isEmpty()) {
        // "host:" stores an empty port, while "host" leaves it absent.
        const QStringView port = rest.sliced(1);
        if (!std::all_of(port.begin(), port.end(), isDigit))
            return false;
        out.port = port.toString();
    }
    out.percentEncodedHost = host.toString();
    return true;
}

} // namespace

std::optional<UrlComponents> UrlComponents::parse(QStringView text)
{
    UrlComponents out;

    // A ":" before any "/", "?" or "#" ends the scheme; a relative reference may not hold one there.
    const qsizetype firstDelimiter = [&] {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (QStringView(u":/?#").contains(text[i]))
                return i;
        }
        return text.size();
    }();
    // "example.com:80" therefore reads as the scheme "example.com" and the path "80"; a caller
    // that means a host must put "//" before it.
    if (firstDelimiter < text.size() && text[firstDelimiter] == u':') {
        const QStringView scheme = text.first(firstDelimiter);
        if (!isValidScheme(scheme))
            return std::nullopt;
        out.scheme = scheme.toString();
        text = text.sliced(firstDelimiter + 1);
    }

    // The fragment goes before the query because it may hold "?": "a#b?c" has no query. A second
    // "#" is refused.
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0) {
        const QStringView fragment = text.sliced(hash + 1);
        if (!consistsOf(fragment, [](QChar c) { return isPchar(c) || c == u'/' || c == u'?'; }))
            return std::nullopt;
        out.fragment = fragment.toString();
        text = text.first(hash);
    }

    const qsizetype question = text.indexOf(u'?');
    if (question >= 0) {
        const QStringView query = text.sliced(question + 1);
        if (!consistsOf(query, [](QChar c) { return isPchar(c) || c == u'/' || c == u'?'; }))
            return std::nullopt;
        out.percentEncodedQuery = query.toString();
        text = text.first(question);
    }

    if (text.startsWith(u"//")) {
        text = text.sliced(2);
        // The authority stops at the first "/", which stays with the path; without one the path is
        // empty.
        const qsizetype slash = text.indexOf(u'/');
        const QStringView authority = slash >= 0 ? text.first(slash) : text;
        if (!parseAuthority(authority, out))
            return std::nullopt;
        text = slash >= 0 ? text.sliced(slash) : QStringView();
    }

    if (!consistsOf(text, [](QChar c) { return isPchar(c) || c == u'/'; }))
        return std::nullopt;
    out.percentEncodedPath = text.toString();
    return out;
}

std::optional<QString> UrlComponents::host() const
{
    if (!percentEncodedHost)
        return std::nullopt;
    // Parsing checked only the form of the escapes, so a host such as "%FF" gets this far and
    // fails here as invalid UTF-8.
    return removingPercentEncoding(*percentEncodedHost);
}

QString UrlComponents::path() const
{
    return removingPercentEncoding(percentEncodedPath).value_or(QString());
}

std::vector<UrlComponents::QueryItem> UrlComponents::queryItems() const
{
    std::vector<QueryItem> items;
    if (!percentEncodedQuery)
        return items;
    // A name or value that does not decode is returned as written rather than dropped.
    const auto decoded = [](QStringView text) { return removingPercentEncoding(text).value_or(text.toString()); };
    // Splitting precedes decoding, so "%26" stays inside its value. "a=1&b&c=x=y" gives "1" for a,
    // no value for b and "x=y" for c; "+" is not turned into a space.
    for (QStringView piece : QStringView(*percentEncodedQuery).split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        if (equals >= 0)
            items.push_back({ decoded(piece.first(equals)), decoded(piece.sliced(equals + 1)) });
        else
            items.push_back({ decoded(piece), std::nullopt });
    }
    return items;
}

std::optional<QString> UrlComponents::removingPercentEncoding(QStringView text)
{
    if (!text.contains(u'%'))
        return text.toString();
    // Bytes are collected first and decoded together, since one character may span several
    // escapes: "%C3%A9" is a single "é".
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return std::nullopt;
            bytes.append(static_cast<char>(text.sliced(i + 1, 2).toUInt(nullptr, 16)));
            i += 2;
        } else {
            // A run up to the next "%" is converted in one go, which keeps surrogate pairs whole;
            // `i` then rests on its last unit for the loop to step past.
            qsizetype end = i + 1;
            while (end < text.size() && text[end] != u'%')
                ++end;
            bytes.append(text.sliced(i, end - i).toUtf8());
            i = end - 1;
        }
    }
    // Stateless makes a sequence cut off at the end an error instead of being held for a later
    // call. The conversion to QString must come before hasError, as it does the decoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

QString UrlComponents::addingPercentEncoding(QStringView text, Part part)
{
    // Paths keep ":" and "@" but not ";"; query values keep "+" but not "&", "=" or "#".
    const auto allowed = [part](char c) {
        // Bytes of 0x80 and up match none of the sets, so each byte of a non-ASCII character is
        // escaped. "%" is in no set either: encoding "%20" again gives "%2520".
        if (isUnreserved(QChar(QLatin1Char(c))))
            return true;
        switch (part) {
        case Part::path:
            return std::string_view("!$&'()*+,=:@/").find(c) != std::string_view::npos;
        case Part::queryValue:
            return std::string_view("!$'()*+,;:@/?").find(c) != std::string_view::npos;
        }
        return false;
    };
    static constexpr char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (allowed(c)) {
            out.append(QLatin1Char(c));
        } else {
            // Unsigned, because a negative char would give a negative index into `hex`; 0xC3 gives
            // "C" and "3".
            const auto byte = static_cast<unsigned char>(c);
            out.append(u'%');
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    return out;
}
