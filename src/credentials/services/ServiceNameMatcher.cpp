/*
 * Finds the candidate name that fits a title, by keys made of letters and digits alone. Three
 * passes run in order: a candidate whose key is the title's whole key, one whose key is a word of
 * the title, one whose key lies inside the title's key; within a pass the earliest candidate wins.
 * Prepared does the work on the candidates once, for many titles. ASCII titles go through an index
 * of buckets, others through a hash and a text search, and both ways must keep the same passes and
 * the same tie-breaking.
 */
#include "credentials/services/ServiceNameMatcher.h"

#include "credentials/services/UnicodeText.h"

#include <QList>
#include <QVarLengthArray>
#include <array>
#include <cstring>

std::optional<QString> ServiceNameMatcher::match(QStringView title, const QStringList& candidates)
{
    // Prepares the candidates anew for this one title; with many titles, keep a Prepared and call
    // its match.
    return Prepared(candidates).match(title);
}

namespace {

quint64 unitBuckets(QStringView text)
{
    quint64 buckets = 0;
    // A set of the text's units folded into 64 bits. A bit that the key has and the title lacks
    // proves the key is not inside; the reverse proves nothing, as q (113) and 1 (49) share bit
    // 49.
    for (const QChar unit : text)
        buckets |= quint64(1) << (unit.unicode() % 64);
    return buckets;
}

// The letters and digits of ASCII, either case, numbered 0 to 35: ASCII keys are kept as these
// numbers, and a title's characters are lower-cased and classed with one look-up each.
constexpr int asciiAlphanumerics = 36;
constexpr std::array<qint8, 128> asciiCodes = [] {
    std::array<qint8, 128> codes {};
    codes.fill(-1);
    for (int c = 0; c < 10; ++c)
        codes[static_cast<size_t>('0' + c)] = qint8(c);
    for (int c = 0; c < 26; ++c) {
        codes[static_cast<size_t>('a' + c)] = qint8(10 + c);
        codes[static_cast<size_t>('A' + c)] = qint8(10 + c);
    }
    return codes;
}();

// One bucket for each first two characters of a key, then one for each one-character key.
inline int asciiBucket(const char* key, qsizetype size)
{
    // The key needs at least one character. Pairs take 0 to 1295 and single characters 1296 to
    // 1331: github starts with codes 16 and 18 and falls into 16 * 36 + 18 = 594, while the key x,
    // code 33, falls into 1329.
    return size == 1 ? asciiAlphanumerics * asciiAlphanumerics + key[0] : key[0] * asciiAlphanumerics + key[1];
}

bool isAscii(QStringView text)
{
    // A unit of 0x80 or more leaves a high bit set in the combined value, so one comparison at the
    // end decides. The empty text counts as ASCII.
    char16_t any = 0;
    for (const QChar unit : text)
        any |= unit.unicode();
    return any < 0x80;
}

} // namespace

ServiceNameMatcher::Prepared::Prepared(QStringList candidates)
    : m_candidates(std::move(candidates))
{
    m_keys.reserve(static_cast<size_t>(m_candidates.size()));
    m_keyUnits.reserve(static_cast<size_t>(m_candidates.size()));
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        // The lists of keys, masks and ASCII codes all get an entry for each candidate, even an
        // empty one, so that one index fits them all.
        m_keys.push_back(UnicodeText::alphanumericKey(m_candidates[i]));
        m_keyUnits.push_back(unitBuckets(m_keys.back()));
        // Of candidates with the same key the first is kept, which is the tie-breaking rule. Empty
        // keys stay out because they name nothing.
        if (!m_keys.back().isEmpty() && !m_firstWithKey.contains(m_keys.back()))
            m_firstWithKey.insert(m_keys.back(), i);
        // Stays empty for an empty key and for one beyond ASCII; the steps below skip empty
        // entries. The codes are numbers from 0, so a key may hold zero bytes and has to be
        // compared by length, never as a C string.
        std::string codes;
        if (isAscii(m_keys.back())) {
            for (const QChar unit : std::as_const(m_keys.back()))
                codes.push_back(char(asciiCodes[unit.unicode()]));
        }
        m_asciiKeys.push_back(std::move(codes));
    }

    constexpr int buckets = asciiAlphanumerics * asciiAlphanumerics + asciiAlphanumerics;
    std::vector<int> counts(buckets, 0);
    for (const std::string& key : m_asciiKeys) {
        if (!key.empty())
            ++counts[static_cast<size_t>(asciiBucket(key.data(), qsizetype(key.size())))];
    }
    // Running totals turn the counts into ranges: counts 2, 0, 3 give starts 0, 2, 2, 5, and a
    // bucket reaches from its own start to the next one. The extra last entry closes the last
    // bucket.
    m_bucketStart.assign(buckets + 1, 0);
    for (int bucket = 0; bucket < buckets; ++bucket)
        m_bucketStart[static_cast<size_t>(bucket + 1)]
            = m_bucketStart[static_cast<size_t>(bucket)] + counts[static_cast<size_t>(bucket)];
    m_bucketCandidates.resize(static_cast<size_t>(m_bucketStart.back()));
    // A copy of the starts serves as the write position of each bucket. Candidates are placed in
    // ascending order, so each bucket is sorted by index; the searches rely on this when they stop
    // at the first hit.
    std::vector<int> next(m_bucketStart.begin(), m_bucketStart.end() - 1);
    for (size_t i = 0; i < m_asciiKeys.size(); ++i) {
        const std::string& key = m_asciiKeys[i];
        if (!key.empty())
            m_bucketCandidates[static_cast<size_t>(
                next[static_cast<size_t>(asciiBucket(key.data(), qsizetype(key.size())))]++)]
                = int(i);
    }
}

qsizetype ServiceNameMatcher::Prepared::firstWithAsciiKey(const char* key, qsizetype size) const
{
    const int bucket = asciiBucket(key, size);
    for (int at = m_bucketStart[static_cast<size_t>(bucket)]; at < m_bucketStart[static_cast<size_t>(bucket + 1)];
         ++at) {
        const int candidate = m_bucketCandidates[static_cast<size_t>(at)];
        const std::string& candidateKey = m_asciiKeys[static_cast<size_t>(candidate)];
        // The bucket settles two characters at most, so length and content are still compared. The
        // first hit is the lowest index with that key.
        if (qsizetype(candidateKey.size()) == size && std::memcmp(candidateKey.data(), key, size_t(size)) == 0)
            return candidate;
    }
    return -1;
}

std::optional<QString> ServiceNameMatcher::Prepared::match(QStringView title) const
{
    return isAscii(title) ? matchAscii(title) : matchAnyText(title);
}

// The same passes as matchAnyText. Lower-casing ASCII gives ASCII and its only letters and digits
// are a-z and 0-9, so no key with other units can equal a word of the title or lie inside its key.
std::optional<QString> ServiceNameMatcher::Prepared::matchAscii(QStringView title) const
{
    QVarLengthArray<char, 128> titleKey;
    qsizetype firstByWord = -1;
    // The word looked up is the tail of titleKey, so this must run as soon as the word ends,
    // before the next word's characters are appended.
    const auto lookUpWord = [&](qsizetype start) {
        const qsizetype found = firstWithAsciiKey(titleKey.data() + start, titleKey.size() - start);
        if (found >= 0 && (firstByWord < 0 || found < firstByWord))
            firstByWord = found;
    };
    // The title's key is its words one after the other.
    qsizetype wordStart = -1;
    // "GitHub (work)" gives the words github and work and the key githubwork.
    for (const QChar unit : title) {
        const qint8 code = asciiCodes[unit.unicode()];
        if (code >= 0) {
            if (wordStart < 0)
                wordStart = titleKey.size();
            titleKey.append(char(code));
        } else if (wordStart >= 0) {
            lookUpWord(wordStart);
            wordStart = -1;
        }
    }
    // A title that ends in a letter or digit has no separator after it to trigger the look-up of
    // its last word.
    if (wordStart >= 0)
        lookUpWord(wordStart);

    // Also keeps the empty key away from asciiBucket, which reads the first character.
    if (titleKey.isEmpty() || m_candidates.isEmpty())
        return std::nullopt;
    // Lets "Drop Box" find a candidate Dropbox, though neither of its words is that key.
    if (const qsizetype found = firstWithAsciiKey(titleKey.data(), titleKey.size()); found >= 0)
        return m_candidates[found];
    if (firstByWord >= 0)
        return m_candidates[firstByWord];

    // The earliest candidate whose key starts at some place of the title's key.
    qsizetype first = -1;
    for (qsizetype at = 0; at < titleKey.size(); ++at) {
        const char* rest = titleKey.data() + at;
        const qsizetype restSize = titleKey.size() - at;
        const int single = asciiBucket(rest, 1);
        // All entries of this bucket have the same one-character key, so the first one, with the
        // lowest index, is enough.
        if (m_bucketStart[static_cast<size_t>(single)] < m_bucketStart[static_cast<size_t>(single + 1)]) {
            const int candidate = m_bucketCandidates[static_cast<size_t>(m_bucketStart[static_cast<size_t>(single)])];
            if (first < 0 || candidate < first)
                first = candidate;
        }
        if (restSize < 2)
            continue;
        const int pair = asciiBucket(rest, 2);
        for (int i = m_bucketStart[static_cast<size_t>(pair)]; i < m_bucketStart[static_cast<size_t>(pair + 1)]; ++i) {
            const int candidate = m_bucketCandidates[static_cast<size_t>(i)];
            // Indices ascend within the bucket, so nothing after this one can beat the best found
            // so far.
            if (first >= 0 && candidate >= first)
                break;
            const std::string& key = m_asciiKeys[static_cast<size_t>(candidate)];
            if (qsizetype(key.size()) <= restSize && std::memcmp(key.data(), rest, key.size()) == 0) {
                first = candidate;
                break;
            }
        }
    }
    // The candidate's index decides, not the place in the title: with candidates Hub and GitHub in
    // that order, "mygithub" gives Hub although GitHub starts earlier.
    if (first >= 0)
        return m_candidates[first];
    return std::nullopt;
}

std::optional<QString> ServiceNameMatcher::Prepared::matchAnyText(QStringView title) const
{
    // Many titles go through here for each list or synchronisation: one pass over the title gives
    // its key and its words, and the words are looked up without building a set of them.
    const QString lower = title.toString().toLower();
    QString titleKey;
    titleKey.reserve(lower.size());
    qsizetype firstByWord = -1;
    const auto lookUpWord = [&](qsizetype start, qsizetype end) {
        // The word is borrowed from lower without a copy, which is enough for the duration of the
        // look-up.
        const auto found = m_firstWithKey.constFind(QString::fromRawData(lower.constData() + start, end - start));
        if (found != m_firstWithKey.cend() && (firstByWord < 0 || *found < firstByWord))
            firstByWord = *found;
    };
    qsizetype wordStart = -1;
    for (qsizetype i = 0; i < lower.size();) {
        char32_t c = lower[i].unicode();
        qsizetype units = 1;
        // Two halves of a surrogate pair are classed as one character and kept together; a lone
        // half is classed by itself.
        if (QChar::isHighSurrogate(c) && i + 1 < lower.size() && lower[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower[i], lower[i + 1]);
            units = 2;
        }
        if (UnicodeText::isAlphanumeric(c)) {
            titleKey.append(lower.constData() + i, units);
            if (wordStart < 0)
                wordStart = i;
        } else if (wordStart >= 0) {
            lookUpWord(wordStart, i);
            wordStart = -1;
        }
        i += units;
    }
    if (wordStart >= 0)
        lookUpWord(wordStart, lower.size());

    if (titleKey.isEmpty() || m_candidates.isEmpty())
        return std::nullopt;
    if (const auto found = m_firstWithKey.constFind(titleKey); found != m_firstWithKey.cend())
        return m_candidates[*found];
    if (firstByWord >= 0)
        return m_candidates[firstByWord];
    // Needed by the last pass alone, so it is worked out only after the two cheaper ones have
    // failed.
    const quint64 titleUnits = unitBuckets(titleKey);
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        const QString& key = m_keys[static_cast<size_t>(i)];
        // The mask rules out most hopeless keys before the text search. Empty keys are skipped
        // because every text contains the empty one. Going up by index, the first hit is the
        // earliest candidate.
        if (!key.isEmpty() && (m_keyUnits[static_cast<size_t>(i)] & ~titleUnits) == 0 && titleKey.contains(key))
            return m_candidates[i];
    }
    return std::nullopt;
}

QSet<QString> ServiceNameMatcher::tokens(QStringView text)
{
    const QString lower = text.toString().toLower();
    QSet<QString> result;
    QString word;
    // Splits by the same rule as matchAnyText but collects the words as a set, so repeats fall
    // together: "GitHub, github 2" gives github and 2.
    for (const char32_t c : lower.toUcs4()) {
        if (UnicodeText::isAlphanumeric(c)) {
            word.append(QStringView(QChar::fromUcs4(c)));
        } else if (!word.isEmpty()) {
            result.insert(word);
            word.clear();
        }
    }
    // The last word has no separator after it and is added here.
    if (!word.isEmpty())
        result.insert(word);
    return result;
}
