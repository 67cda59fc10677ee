#pragma once

#include <QByteArray>
#include <QString>

// A file that is being written outside the application's own folders (a backup saved where the
// user chose), remembered by a note in a private folder for as long as it is unfinished, so that
// a start after a crash can remove it. The note holds the file's path and, once it exists, its
// device, inode and birth time: only that very file is ever removed, never one the user put there
// since.
class UnfinishedFile
{
public:
    // Writes the note before the file exists; SystemError when it cannot.
    UnfinishedFile(const QString& notesFolder, const QString& path);
    // Removes the note: the file is finished, or gone.
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // Records the file just created at the path, open as `fd`. Failures are ignored: a note
    // without it still names an empty file created after the note.
    void created(int fd);

    // Removes every file that a note in `notesFolder` names and that is still the one written
    // then, and the notes. Call it at launch, once this process is the only instance. Never fails.
    static void removeLeftovers(const QString& notesFolder);

    static inline const QString notePrefix = QStringLiteral("Moravelle-Unfinished-");

private:
    void writeNote(const QByteArray& identity);

    QString m_note;
    QByteArray m_path;
};
