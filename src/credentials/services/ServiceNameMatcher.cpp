#include "credentials/services/ServiceNameMatcher.h"

#include "credentials/services/UnicodeText.h"

#include <QList>

std::optional<QString> ServiceNameMatcher::match(QStringView title, const QStringList& candidates)
{
    return Prepared(candidates).match(title);
}

namespace {

quint64 unitBuckets(QStringView text)
{
    quint64 buckets = 0;
    for (const QChar unit : text)
        buckets |= quint64(1) << (unit.unicode() % 64);
    return buckets;
}

} // namespace

ServiceNameMatcher::Prepared::Prepared(QStringList candidates)
    : m_candidates(std::move(candidates))
{
    m_keys.reserve(static_cast<size_t>(m_candidates.size()));
    m_keyUnits.reserve(static_cast<size_t>(m_candidates.size()));
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        m_keys.push_back(UnicodeText::alphanumericKey(m_candidates[i]));
        m_keyUnits.push_back(unitBuckets(m_keys.back()));
        if (!m_keys.back().isEmpty() && !m_firstWithKey.contains(m_keys.back()))
            m_firstWithKey.insert(m_keys.back(), i);
    }
}

std::optional<QString> ServiceNameMatcher::Prepared::match(QStringView title) const
{
    // Many titles go through here for each list or synchronisation: one pass over the title gives
    // its key and its words, and the words are looked up without building a set of them.
    const QString lower = title.toString().toLower();
    QString titleKey;
    titleKey.reserve(lower.size());
    qsizetype firstByWord = -1;
    const auto lookUpWord = [&](qsizetype start, qsizetype end) {
        const auto found = m_firstWithKey.constFind(QString::fromRawData(lower.constData() + start, end - start));
        if (found != m_firstWithKey.cend() && (firstByWord < 0 || *found < firstByWord))
            firstByWord = *found;
    };
    qsizetype wordStart = -1;
    for (qsizetype i = 0; i < lower.size();) {
        char32_t c = lower[i].unicode();
        qsizetype units = 1;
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
    const quint64 titleUnits = unitBuckets(titleKey);
    for (qsizetype i = 0; i < m_candidates.size(); ++i) {
        const QString& key = m_keys[static_cast<size_t>(i)];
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
    for (const char32_t c : lower.toUcs4()) {
        if (UnicodeText::isAlphanumeric(c)) {
            word.append(QStringView(QChar::fromUcs4(c)));
        } else if (!word.isEmpty()) {
            result.insert(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        result.insert(word);
    return result;
}
