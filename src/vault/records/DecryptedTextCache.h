#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

// Remembers the opened text of sealed fields, keyed by their sealed bytes, so that lists and
// searches open each value once. Each list's view model owns one; use it from the owner's thread.
class DecryptedTextCache
{
public:
    // Total cost of the opened texts kept, counted in UTF-8 bytes of the texts held: rows and
    // details read a screenful at a time.
    static constexpr qsizetype costLimit = 4194304;
    // The same for the lower-cased texts: a search reads the fields of every record of the list on
    // each letter, so they must all stay (100,000 logins hold about 7 MiB of them, as many notes
    // of a few lines about 19 MiB).
    static constexpr qsizetype searchableCostLimit = 33554432;

    explicit DecryptedTextCache(qsizetype plainLimit = costLimit, qsizetype searchableLimit = searchableCostLimit)
        : m_plainLimit(plainLimit)
        , m_searchableLimit(searchableLimit)
    {
    }
    DecryptedTextCache(const DecryptedTextCache&) = delete;
    DecryptedTextCache& operator=(const DecryptedTextCache&) = delete;

    // The opened text; `fallback` (the record's legacy plaintext) when there are no sealed bytes,
    // the empty text when they do not open.
    QString text(const std::optional<QByteArray>& sealed, const QString& fallback = {});
    // The same, lower-cased independently of the locale, for searching.
    QString searchText(const std::optional<QByteArray>& sealed, const QString& fallback = {});
    // Whether searchText() contains `query`, without copying a kept text: what a search asks of
    // every field on each letter.
    bool searchTextContains(const std::optional<QByteArray>& sealed, QStringView query, const QString& fallback = {});
    void removeAll();

    // A lower-cased text opened away from the owner's thread, for keepSearchable().
    struct OpenedText
    {
        QByteArray sealed;
        QString searchable;
        // UTF-8 length of `searchable`.
        qsizetype cost = 0;
    };
    // Opens and lower-cases each of `sealed` under one copy of the vault key; from any thread.
    // Bytes that do not open give the empty text, as in searchText(). Stops early, with what it
    // opened so far, once `stop` is set or the key is no longer the one it started with (a lock).
    static std::vector<OpenedText> openSearchable(const std::vector<QByteArray>& sealed, const std::atomic<bool>& stop);
    // Keeps what openSearchable() gave, as searchText() would have; texts already kept stay.
    void keepSearchable(std::vector<OpenedText> opened);
    bool hasSearchable(const QByteArray& sealed);
    // Makes room for `count` more entries holding about `characters` more lower-cased UTF-16
    // units at once: growing a large cache entry by entry moves all of it several times over.
    void reserve(qsizetype count, qsizetype characters);

    // How many sealed values have a text kept (or are known not to open), and the costs held: for
    // tests and benchmarks.
    qsizetype count() const { return static_cast<qsizetype>(m_entries.size()); }
    qsizetype plainCost() const { return m_plainCost; }
    qsizetype searchableCost() const { return m_searchableCost; }

private:
    struct Entry
    {
        // Shares the caller's bytes, so that a look-up with the same array compares no content.
        QByteArray sealed;
        size_t hash = 0;
        QString plain;
        qsizetype plainCost = 0;
        qsizetype searchableCost = 0;
        // The lower-cased text, in m_searchable.
        std::uint32_t searchableAt = 0;
        std::uint32_t searchableLength = 0;
        bool hasPlain = false;
        bool hasSearchable = false;
        // Read since the last sweep: such entries are evicted last.
        bool used = false;
    };

    static constexpr std::uint32_t emptySlot = 0xFFFFFFFF;

    // `remember` turns false when the failure belongs to the moment (the vault is locked) rather
    // than to the bytes. `cost` is the text's UTF-8 length.
    static QString openText(const QByteArray& sealed, bool& remember, qsizetype& cost);

    // The entry of these bytes, or null; `hash` is set either way, for keep().
    Entry* find(const QByteArray& sealed, size_t& hash);
    // Keeps what fits under the limits; the entry, or null when nothing was kept.
    // `searchableCost` below zero: counted here.
    Entry* keep(const QByteArray& sealed, size_t hash, std::optional<QString> plain, qsizetype plainCost,
                std::optional<QString> searchable, qsizetype searchableCost = -1);
    // Drops the texts of one kind, oldest unread first, until the added cost fits well under its
    // limit; the other kind stays, so that rows read while scrolling never push out what a search
    // reads on every letter.
    void makeRoom(qsizetype plainCost, qsizetype searchableCost);
    void rebuildIndex(size_t capacity);
    QStringView searchable(const Entry& entry) const
    {
        return QStringView(m_searchable.data() + entry.searchableAt, entry.searchableLength);
    }
    // `at` becomes the latest cursor, in place of `cursor`.
    void moveCursor(size_t cursor, size_t at);

    // Entries in the order they were added; lists read them again in much the same order, so a
    // warm pass walks memory forwards.
    std::vector<Entry> m_entries;
    // The lower-cased texts of all entries end to end, in the order kept: a search walks them
    // forwards, and they cost no allocation each.
    std::vector<char16_t> m_searchable;
    // Open addressing over m_entries: the index of an entry, or emptySlot. Never more than half
    // full.
    std::vector<std::uint32_t> m_index;
    qsizetype m_plainLimit;
    qsizetype m_searchableLimit;
    qsizetype m_plainCost = 0;
    qsizetype m_searchableCost = 0;
    // The entries found or added last, the latest first; those after them are tried first.
    std::array<size_t, 3> m_cursors {};
};
