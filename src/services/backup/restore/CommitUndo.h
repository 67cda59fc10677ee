#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// What one restore commit changed among the vault's files, so that a failure can take it all
// back: the files it moved in and the lists it replaced, each list with its previous bytes.
// Every change is made so that a process killed at any moment loses nothing the vault held.
class CommitUndo
{
public:
    // Moves the staged file to `destination` by a rename that never replaces: a destination that
    // exists fails with BackupServiceError(destinationFileExists) naming its last path component.
    // SystemError for any other failure. Recorded once done.
    void moveIn(const QString& staged, const QString& destination);
    // Replaces the list file at `path` with `sealed` by a rename over it, the old file never
    // removed first; its previous bytes (none when there was no file) are kept for the undo.
    // SystemError when the old file cannot be read or the new one written, with nothing changed.
    void replaceList(const QString& path, const QByteArray& sealed);

    bool replacedLists() const { return !m_lists.empty(); }
    // Flushes the folders of the moved files, so that the records saved next never name a file
    // whose entry a power cut would lose.
    void flushMoves() const;

    // Puts the lists back, newest change first, then deletes the moved files; every error is
    // ignored. The lists go first so that an item never loses its list entry while its file is
    // still there, nor keeps one for a file already gone.
    void undo() noexcept;

private:
    struct ReplacedList
    {
        QString path;
        std::optional<QByteArray> previous;
    };

    std::vector<QString> m_moved;
    std::vector<ReplacedList> m_lists;
};

namespace NoReplaceMove {

// Renames `from` to `to` unless something exists at `to` (EEXIST, nothing moved). Falls back to
// linkThenUnlink where the file system does not offer such a rename. False with errno set on
// failure.
bool rename(const QString& from, const QString& to);
// The same by a hard link, which never replaces either, and the removal of `from`.
bool linkThenUnlink(const QString& from, const QString& to);

} // namespace NoReplaceMove
