/*
 * Picks the candidate that best fits a title in three passes, strictest first: equal keys, a key
 * equal to one word of the title, a key contained in the title's key. An earlier pass wins over a
 * later one, and within a pass the order of the candidates decides.
 */
#include "credentials/ServiceNameMatcher.h"

#include "credentials/UnicodeText.h"

#include <QList>
#include <vector>

std::optional<QString> ServiceNameMatcher::match(QStringView title, const QStringList& candidates)
{
    const QString titleKey = UnicodeText::alphanumericKey(title);
    if (titleKey.isEmpty() || candidates.isEmpty())
        return std::nullopt;

    std::vector<QString> keys;
    keys.reserve(static_cast<size_t>(candidates.size()));
    for (const QString& candidate : candidates)
        keys.push_back(UnicodeText::alphanumericKey(candidate));

    const auto firstWhere = [&](auto matches) -> std::optional<QString> {
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const QString& key = keys[static_cast<size_t>(i)];
            // An empty key would count as contained in every title.
            if (!key.isEmpty() && matches(key))
                return candidates[i];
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
    // Goes by whole code points, so that a surrogate pair is tested as one character.
    for (const char32_t c : lower.toUcs4()) {
        if (UnicodeText::isAlphanumeric(c)) {
            word.append(QStringView(QChar::fromUcs4(c)));
        } else if (!word.isEmpty()) {
            result.insert(word);
            word.clear();
        }
    }
    // The last word has no separator after it to flush it.
    if (!word.isEmpty())
        result.insert(word);
    return result;
}
