/*
 * Classifies and cuts text by Unicode properties: one code-point test decides what a key keeps,
 * grapheme boundaries decide what counts as one character, and no state is shared.
 */
#include "credentials/services/UnicodeText.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace UnicodeText {

bool isAlphanumeric(char32_t codePoint)
{
    return QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint);
}

QString alphanumericKey(QStringView text)
{
    const QString lower = text.toString().toLower();
    QString key;
    key.reserve(lower.size());
    // Whole code points are read because half a surrogate pair has no letter class; "Wi-Fi 6"
    // gives "wifi6".
    for (const char32_t c : lower.toUcs4()) {
        if (isAlphanumeric(c))
            key.append(QStringView(QChar::fromUcs4(c)));
    }
    return key;
}

QString trimSpaces(QStringView text)
{
    const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QString capitalizedFirst(QStringView text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    const qsizetype end = graphemes.toNextBoundary();
    // Without a boundary after the start, the whole text counts as the first character.
    const qsizetype first = end > 0 ? end : text.size();
    return text.first(first).toString().toUpper().append(text.sliced(first));
}

qsizetype graphemeCount(QStringView text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    // The finder starts at 0 and ends with -1: "e", a combining accent and "x" give 2, 3, -1, so
    // two.
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace UnicodeText
