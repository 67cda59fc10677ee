#include "credentials/services/ServiceNameMatcher.h"

#include "credentials/services/UnicodeText.h"

#include <QList>

std::optional<QString> ServiceNameMatcher::match(QStringView title, const QStringList& candidates)
{
    return Prepared(candidates).match(title);
}

ServiceNameMatcher::Prepared::Prepared(QStringList candidates)
    : m_candidates(std::move(candidates))
{
    m_keys.reserve(static_cast<size_t>(m_candidates.size()));
    for (const QString& candidate : std::as_const(m_candidates))
        m_keys.push_back(UnicodeText::alphanumericKey(candidate));
}

std::optional<QString> ServiceNameMatcher::Prepared::match(QStringView title) const
{
    const QString titleKey = UnicodeText::alphanumericKey(title);
    if (titleKey.isEmpty() || m_candidates.isEmpty())
        return std::nullopt;

    const auto firstWhere = [&](auto matches) -> std::optional<QString> {
        for (qsizetype i = 0; i < m_candidates.size(); ++i) {
            const QString& key = m_keys[static_cast<size_t>(i)];
            if (!key.isEmpty() && matches(key))
                return m_candidates[i];
        }
        return std::nullopt;
    };

    if (auto found = firstWhere([&](const QString& key) { return key == titleKey; }))
        return found;
    const QSet<QString> titleTokens = tokens(title);
    if (auto found = firstWhere([&](const QString& key) { return titleTokens.contains(key); }))
        return found;
    return firstWhere([&](const QString& key) { return titleKey.contains(key); });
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
