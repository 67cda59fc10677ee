#pragma once

#include <QString>
#include <QStringView>

// Character classes shared by service-name matching and website domains.
namespace UnicodeText {

// Letters, marks and numbers of any script, the set that service names and hosts may be built of.
bool isAlphanumeric(char32_t codePoint);

// Lower-cased (locale-independent), keeping only alphanumeric code points.
QString alphanumericKey(QStringView text);

// Without the spaces (any space separator) and tabs at either end; line breaks stay, unlike
// QString::trimmed.
QString trimSpaces(QStringView text);

// The first user-perceived character upper-cased (which may make it longer: "ß" gives "SS"), the
// rest unchanged.
QString capitalizedFirst(QStringView text);

// How many user-perceived characters (grapheme clusters) the text holds: an "e" with a combining
// accent, or an emoji made of several code points, counts once.
qsizetype graphemeCount(QStringView text);

} // namespace UnicodeText
