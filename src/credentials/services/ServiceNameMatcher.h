#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>
#include <string>
#include <vector>

// Finds the known service that a free-text service name refers to, ignoring case and punctuation.
class ServiceNameMatcher
{
public:
    // The candidate as written in `candidates`, trying in turn: equal keys, a key equal to one of
    // the title's words, a key contained in the title's key. Within a pass the earliest candidate
    // wins.
    static std::optional<QString> match(QStringView title, const QStringList& candidates);

    // The same matching against one list for many titles: the candidates' keys are worked out once.
    class Prepared
    {
    public:
        explicit Prepared(QStringList candidates);
        std::optional<QString> match(QStringView title) const;

    private:
        std::optional<QString> matchAnyText(QStringView title) const;
        std::optional<QString> matchAscii(QStringView title) const;
        // The earliest candidate whose ASCII key is the given one (as numbered letters and digits), or -1.
        qsizetype firstWithAsciiKey(const char* key, qsizetype size) const;

        QStringList m_candidates;
        std::vector<QString> m_keys;
        // The earliest candidate of each non-empty key, for the equal-key and whole-word passes.
        QHash<QString, qsizetype> m_firstWithKey;
        // Which of 64 buckets the UTF-16 units of each key fall into: a key with a unit that the
        // title's key lacks cannot be inside it, so most containment tests are skipped.
        std::vector<quint64> m_keyUnits;
        // Most titles are plain ASCII: their keys are looked up without building any text. The
        // non-empty ASCII keys, by their first two characters (one-character keys by their one),
        // each bucket in candidate order: the keys that may equal a word, or start at a place of
        // the title's key, are the few of one bucket.
        std::vector<std::string> m_asciiKeys;
        std::vector<int> m_bucketStart;
        std::vector<int> m_bucketCandidates;
    };

    // The title's lower-case words, split at everything that is not a letter or digit.
    static QSet<QString> tokens(QStringView text);
};
