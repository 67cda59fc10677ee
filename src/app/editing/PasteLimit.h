#pragma once

#include <QString>

class QMimeData;
class QTextCursor;

// Text pasted or dropped into an editor is bounded: a paste that would make the editor's text
// longer than its limit is refused whole, with a message that says so, rather than leaving the
// main thread laying out and copying megabytes while the vault stays open. Typing is not bounded.
namespace PasteLimit {

// The most characters a name holds: a group's, an album's, a photo's or a recording's, as a note's
// title does.
inline constexpr qsizetype maxNameLength = 1'000;

// Whether `source` inserted at `cursor` (in place of its selection) keeps the document within
// `limit` characters. Data without text adds nothing.
bool admits(const QTextCursor& cursor, const QMimeData& source, qsizetype limit);

// What the user is told of a refused paste.
QString refusal(qsizetype limit);

} // namespace PasteLimit
