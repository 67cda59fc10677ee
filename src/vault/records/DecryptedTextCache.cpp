#include "vault/records/DecryptedTextCache.h"

#include "vault/crypto/VaultCrypto.h"

#include <QHashFunctions>
#include <QStringDecoder>
#include <algorithm>
#include <tuple>

namespace {

// The UTF-8 length of UTF-16 text, without making the UTF-8 bytes.
qsizetype utf8Length(const QString& text)
{
    qsizetype length = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair makes 4 bytes: 2 for each half.
        length += u < 0x80 ? 1 : (u < 0x800 || QChar::isSurrogate(u) ? 2 : 3);
    }
    return length;
}

// An entry shares the block of the array it was made from (see keep()), and a shared block never
// changes, so the same start and size mean the same bytes.
bool sameArray(const QByteArray& kept, const QByteArray& asked)
{
    return kept.constData() == asked.constData() && kept.size() == asked.size();
}

} // namespace

QString DecryptedTextCache::text(const std::optional<QByteArray>& sealed, const QString& fallback)
{
    if (!sealed || sealed->isEmpty())
        return fallback;
    size_t hash = 0;
    if (Entry* entry = find(*sealed, hash); entry && entry->hasPlain) {
        entry->used = true;
        return entry->plain;
    }

    bool remember = true;
    qsizetype cost = 0;
    QString opened = openText(*sealed, remember, cost);
    if (remember)
        keep(*sealed, hash, opened, cost, std::nullopt);
    return opened;
}

QString DecryptedTextCache::searchText(const std::optional<QByteArray>& sealed, const QString& fallback)
{
    if (!sealed || sealed->isEmpty())
        return fallback.toLower();
    size_t hash = 0;
    std::optional<QString> opened;
    qsizetype openedCost = 0;
    if (Entry* entry = find(*sealed, hash)) {
        entry->used = true;
        if (entry->hasSearchable)
            return searchable(*entry).toString();
        if (entry->hasPlain) {
            opened = entry->plain;
            openedCost = entry->plainCost;
        }
    }
    if (!opened) {
        bool remember = true;
        QString text = openText(*sealed, remember, openedCost);
        if (!remember)
            return text.toLower();
        opened = std::move(text);
    }
    const QString lowered = opened->toLower();
    keep(*sealed, hash, std::move(opened), openedCost, lowered);
    return lowered;
}

bool DecryptedTextCache::searchTextContains(const std::optional<QByteArray>& sealed, QStringView query,
                                            const QString& fallback)
{
    if (sealed && !sealed->isEmpty()) {
        size_t hash = 0;
        if (Entry* entry = find(*sealed, hash); entry && entry->hasSearchable) {
            // Written only when it changes: a search reads every entry on each letter.
            if (!entry->used)
                entry->used = true;
            return searchable(*entry).contains(query);
        }
    }
    return searchText(sealed, fallback).contains(query);
}

std::vector<DecryptedTextCache::OpenedText> DecryptedTextCache::openSearchable(const std::vector<QByteArray>& sealed,
                                                                               const std::atomic<bool>& stop)
{
    std::vector<OpenedText> opened;
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    if (!key)
        return opened;
    try {
        // One cipher context for all: setting the key up again for each short field costs more
        // than opening it.
        AesGcmOpener opener(*key);
        opened.reserve(sealed.size());
        for (size_t i = 0; i < sealed.size(); ++i) {
            if (i % 64 == 0 && (stop.load(std::memory_order_relaxed) || currentVaultKey.load() != key))
                break;
            OpenedText text { sealed[i], {}, 0 };
            try {
                QByteArray plaintext = opener.open(makeSealedBox(sealed[i]));
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                QString decoded = decoder.decode(plaintext);
                plaintext.fill('\0');
                if (!decoder.hasError()) {
                    text.searchable = decoded.toLower();
                    text.cost = utf8Length(text.searchable);
                }
            } catch (const Error&) {
                // Damaged bytes or another key: the empty text, remembered.
            }
            opened.push_back(std::move(text));
        }
    } catch (const Error&) {
        // No cipher: the owner opens them itself.
    }
    return opened;
}

void DecryptedTextCache::keepSearchable(std::vector<OpenedText> opened)
{
    for (OpenedText& text : opened) {
        size_t hash = 0;
        if (text.sealed.isEmpty())
            continue;
        if (const Entry* entry = find(text.sealed, hash); entry && entry->hasSearchable)
            continue;
        keep(text.sealed, hash, std::nullopt, 0, std::move(text.searchable), text.cost);
    }
}

bool DecryptedTextCache::hasSearchable(const QByteArray& sealed)
{
    size_t hash = 0;
    const Entry* entry = find(sealed, hash);
    return entry && entry->hasSearchable;
}

void DecryptedTextCache::reserve(qsizetype count, qsizetype characters)
{
    const size_t wanted = m_entries.size() + static_cast<size_t>(std::max<qsizetype>(count, 0));
    m_entries.reserve(wanted);
    m_searchable.reserve(m_searchable.size() + static_cast<size_t>(std::max<qsizetype>(characters, 0)));
    size_t capacity = std::max<size_t>(64, m_index.size());
    while ((wanted + 1) * 2 > capacity)
        capacity *= 2;
    if (capacity != m_index.size())
        rebuildIndex(capacity);
}

void DecryptedTextCache::removeAll()
{
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_searchable.clear();
    m_searchable.shrink_to_fit();
    m_index.clear();
    m_index.shrink_to_fit();
    m_plainCost = 0;
    m_searchableCost = 0;
    m_cursors.fill(0);
}

QString DecryptedTextCache::openText(const QByteArray& sealed, bool& remember, qsizetype& cost)
{
    cost = 0;
    try {
        const QByteArray plaintext = decryptData(sealed);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString opened = decoder.decode(plaintext);
        if (decoder.hasError())
            return {};
        cost = plaintext.size();
        return opened;
    } catch (const CryptoError& e) {
        // A read made while locked must not leave the field blank after the next unlock.
        if (e.code() == CryptoError::keyMissing)
            remember = false;
    } catch (const Error&) {
        // Damaged bytes or another key: empty, and remembered so they are not opened again.
    }
    return {};
}

DecryptedTextCache::Entry* DecryptedTextCache::find(const QByteArray& sealed, size_t& hash)
{
    // A list reads its fields again in much the order it first read them, from the same arrays:
    // the entries just after those found last are tried first, by identity alone, which touches
    // memory in order and hashes nothing. Just after: a search skips the fields after one that
    // matched. Found last: a record's fields may have been first read on different letters.
    for (size_t cursor = 0; cursor < m_cursors.size(); ++cursor) {
        const size_t from = m_cursors[cursor];
        for (size_t next = from + 1; next < m_entries.size() && next <= from + 2; ++next) {
            if (sameArray(m_entries[next].sealed, sealed)) {
                moveCursor(cursor, next);
                hash = m_entries[next].hash;
                return &m_entries[next];
            }
        }
    }
    hash = qHash(QByteArrayView(sealed));
    if (m_index.empty())
        return nullptr;
    const size_t mask = m_index.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t at = m_index[slot];
        if (at == emptySlot)
            return nullptr;
        Entry& entry = m_entries[at];
        if (entry.hash == hash && (sameArray(entry.sealed, sealed) || entry.sealed == sealed)) {
            moveCursor(m_cursors.size() - 1, at);
            return &entry;
        }
    }
}

DecryptedTextCache::Entry* DecryptedTextCache::keep(const QByteArray& sealed, size_t hash, std::optional<QString> plain,
                                                    qsizetype plainCost, std::optional<QString> searchable,
                                                    qsizetype searchableCost)
{
    // A text larger than the whole limit is returned without being kept. A failed field costs
    // nothing, yet stays so that it is not opened on every redraw.
    if (plain && plainCost > m_plainLimit)
        plain.reset();
    if (!searchable)
        searchableCost = 0;
    else if (searchableCost < 0)
        searchableCost = utf8Length(*searchable);
    if (searchable && searchableCost > m_searchableLimit)
        searchable.reset();
    if (!plain && !searchable)
        return nullptr;

    Entry* entry = find(sealed, hash);
    const qsizetype addedPlain = plain && !(entry && entry->hasPlain) ? plainCost : 0;
    const qsizetype addedSearchable = searchable && !(entry && entry->hasSearchable) ? searchableCost : 0;
    if (m_plainCost + addedPlain > m_plainLimit || m_searchableCost + addedSearchable > m_searchableLimit) {
        makeRoom(addedPlain, addedSearchable);
        entry = find(sealed, hash);
    }
    if (!entry) {
        if ((m_entries.size() + 1) * 2 > m_index.size())
            rebuildIndex(std::max<size_t>(64, m_index.size() * 2));
        // Bytes in no block of Qt's own (raw data, capacity 0) may change or go away under the
        // array: such an entry keeps a copy of its own, so that it never matches them by identity.
        const bool owned = sealed.capacity() > 0;
        m_entries.push_back(Entry { owned ? sealed : QByteArray(sealed.constData(), sealed.size()),
                                    hash,
                                    {},
                                    0,
                                    0,
                                    0,
                                    0,
                                    false,
                                    false,
                                    false });
        entry = &m_entries.back();
        moveCursor(m_cursors.size() - 1, m_entries.size() - 1);
        const size_t mask = m_index.size() - 1;
        size_t slot = hash & mask;
        while (m_index[slot] != emptySlot)
            slot = (slot + 1) & mask;
        m_index[slot] = static_cast<std::uint32_t>(m_entries.size() - 1);
    }
    if (plain && !entry->hasPlain) {
        entry->plain = std::move(*plain);
        entry->plainCost = plainCost;
        entry->hasPlain = true;
        m_plainCost += plainCost;
    }
    if (searchable && !entry->hasSearchable) {
        entry->searchableAt = static_cast<std::uint32_t>(m_searchable.size());
        entry->searchableLength = static_cast<std::uint32_t>(searchable->size());
        const auto* units = reinterpret_cast<const char16_t*>(searchable->constData());
        m_searchable.insert(m_searchable.end(), units, units + searchable->size());
        entry->searchableCost = searchableCost;
        entry->hasSearchable = true;
        m_searchableCost += searchableCost;
    }
    return entry;
}

void DecryptedTextCache::makeRoom(qsizetype plainCost, qsizetype searchableCost)
{
    // Down to three quarters of the limit, so that a sweep over every entry stays rare: first the
    // oldest entries not read since the last sweep, then the oldest of the rest.
    const auto sweep = [this](qsizetype& held, qsizetype limit, qsizetype added, auto text, auto drop) {
        if (held + added <= limit)
            return;
        const qsizetype target = limit / 4 * 3;
        for (const bool evenUsed : { false, true }) {
            for (Entry& entry : m_entries) {
                if (held + added <= target)
                    return;
                if (entry.used && !evenUsed)
                    continue;
                auto [has, cost] = text(entry);
                if (!has || cost == 0)
                    continue;
                held -= cost;
                drop(entry);
                has = false;
                cost = 0;
            }
        }
    };
    sweep(
        m_plainCost, m_plainLimit, plainCost, [](Entry& entry) { return std::tie(entry.hasPlain, entry.plainCost); },
        [](Entry& entry) { entry.plain = QString(); });
    const qsizetype searchableHeld = m_searchableCost;
    sweep(
        m_searchableCost, m_searchableLimit, searchableCost,
        [](Entry& entry) { return std::tie(entry.hasSearchable, entry.searchableCost); },
        [](Entry& entry) { entry.searchableLength = 0; });

    // Entries left with no text go; one that does not open holds an empty text and stays.
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].hasPlain && !m_entries[i].hasSearchable)
            continue;
        if (kept != i)
            m_entries[kept] = std::move(m_entries[i]);
        m_entries[kept].used = false;
        ++kept;
    }
    m_entries.resize(kept);
    // The lower-cased texts that stay, end to end again; when only opened texts went, they all stay.
    if (m_searchableCost != searchableHeld) {
        std::vector<char16_t> searchables;
        searchables.reserve(m_searchable.size());
        for (Entry& entry : m_entries) {
            const auto at = static_cast<std::uint32_t>(searchables.size());
            searchables.insert(searchables.end(), m_searchable.begin() + entry.searchableAt,
                               m_searchable.begin() + entry.searchableAt + entry.searchableLength);
            entry.searchableAt = at;
        }
        m_searchable.swap(searchables);
    }
    m_cursors.fill(0);
    rebuildIndex(m_index.size());
}

void DecryptedTextCache::moveCursor(size_t cursor, size_t at)
{
    std::move_backward(m_cursors.begin(), m_cursors.begin() + static_cast<std::ptrdiff_t>(cursor),
                       m_cursors.begin() + static_cast<std::ptrdiff_t>(cursor) + 1);
    m_cursors[0] = at;
}

void DecryptedTextCache::rebuildIndex(size_t capacity)
{
    m_index.assign(capacity, emptySlot);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        size_t slot = m_entries[i].hash & mask;
        while (m_index[slot] != emptySlot)
            slot = (slot + 1) & mask;
        m_index[slot] = static_cast<std::uint32_t>(i);
    }
}
