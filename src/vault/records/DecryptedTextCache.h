#pragma once

#include <QByteArray>
#include <QCache>
#include <QString>
#include <optional>

// Remembers the opened text of sealed fields, keyed by their sealed bytes, so that lists and
// searches open each value once. Each list's view model owns one; use it from the owner's thread.
class DecryptedTextCache
{
public:
    // Total cost of each cache, counted in UTF-8 bytes of the texts held.
    static constexpr qsizetype costLimit = 4194304;

    DecryptedTextCache();
    DecryptedTextCache(const DecryptedTextCache&) = delete;
    DecryptedTextCache& operator=(const DecryptedTextCache&) = delete;

    // The opened text; `fallback` (the record's legacy plaintext) when there are no sealed bytes,
    // the empty text when they do not open.
    QString text(const std::optional<QByteArray>& sealed, const QString& fallback = {});
    // The same, lower-cased independently of the locale, for searching.
    QString searchText(const std::optional<QByteArray>& sealed, const QString& fallback = {});
    void removeAll();

private:
    // `remember` turns false when the failure belongs to the moment (the vault is locked) rather
    // than to the bytes.
    QString openText(const QByteArray& sealed, bool& remember);

    QCache<QByteArray, QString> m_plainText;
    QCache<QByteArray, QString> m_searchableText;
};
