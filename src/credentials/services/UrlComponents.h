#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// A strict reader and writer of URI references (RFC 3986) for otpauth URIs and website domains.
// Unlike QUrl it never repairs or re-encodes its input: text that is not a valid reference is
// refused, and each part is kept exactly as written. The one allowance: a host may hold
// non-ASCII characters, which are kept as they are (no IDNA conversion).
class UrlComponents
{
public:
    struct QueryItem
    {
        QString name;
        // Absent when the item has no "=".
        std::optional<QString> value;
    };

    enum class Part
    {
        path,
        queryValue,
    };

    static std::optional<UrlComponents> parse(QStringView text);

    // The parts as written, still percent-encoded; absent when the reference has no such part.
    std::optional<QString> scheme;
    std::optional<QString> percentEncodedUser;
    std::optional<QString> percentEncodedPassword;
    std::optional<QString> percentEncodedHost;
    std::optional<QString> port;
    QString percentEncodedPath;
    std::optional<QString> percentEncodedQuery;
    std::optional<QString> fragment;

    // Decoded host; absent without an authority or when it does not decode.
    std::optional<QString> host() const;
    // Decoded path; the empty text when it does not decode.
    QString path() const;
    // The query split at "&" and then at the first "=", names and values decoded.
    std::vector<QueryItem> queryItems() const;

    // Percent-decodes once; nothing when a "%" is not followed by two hex digits or the bytes are
    // not UTF-8.
    static std::optional<QString> removingPercentEncoding(QStringView text);
    // Percent-encodes, as UTF-8, every character that the part cannot hold as written.
    static QString addingPercentEncoding(QStringView text, Part part);
};
