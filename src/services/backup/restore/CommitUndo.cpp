/*
 * Keeps a journal of the file changes of one commit, so that they can be taken back. The caller
 * moves files in, calls flushMoves, then replaces lists and saves its records; on an error it
 * calls undo. The moves go through NoReplaceMove, which reports a failure by errno, and moveIn
 * turns that into the error it throws.
 */
#include "services/backup/restore/CommitUndo.h"

#include "common/AtomicFile.h"
#include "common/Error.h"
#include "services/backup/BackupServiceError.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace NoReplaceMove {

bool rename(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // File systems that cannot promise not to replace refuse the flag itself.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    return linkThenUnlink(from, to);
}

bool linkThenUnlink(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    // link itself fails when the target exists, so the check and the placing are one step with no
    // gap between them.
    if (::link(source.constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    // The file is in place; a staged name left behind goes with the staging folder.
    ::unlink(source.constData());
    return true;
}

} // namespace NoReplaceMove

namespace {
namespace commitundo {

// No value means there was no file, and undo then removes the new one. An empty file gives empty
// bytes and is written back empty.
std::optional<QByteArray> previousBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return std::nullopt;
        // A file that exists but does not open must not pass for a missing one, or undo would
        // delete the list.
        throw SystemError(QStringLiteral("read"), path, EIO);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SystemError(QStringLiteral("read"), path, EIO);
    return bytes;
}

void flushFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace commitundo
} // namespace

using namespace commitundo;

void CommitUndo::moveIn(const QString& staged, const QString& destination)
{
    if (!NoReplaceMove::rename(staged, destination)) {
        if (errno == EEXIST)
            throw BackupServiceError(BackupServiceError::destinationFileExists, QFileInfo(destination).fileName());
        throw SystemError(QStringLiteral("move a file to"), destination, errno);
    }
    // Recorded only after the move succeeded: a destination that already existed never gets here,
    // so undo does not delete it.
    m_moved.push_back(destination);
}

void CommitUndo::replaceList(const QString& path, const QByteArray& sealed)
{
    std::optional<QByteArray> previous = previousBytes(path);
    AtomicFile::write(path, sealed);
    m_lists.push_back({ path, std::move(previous) });
}

void CommitUndo::flushMoves() const
{
    // A set, so 40 files moved into one folder cost one flush.
    QSet<QString> folders;
    for (const QString& path : m_moved)
        folders.insert(QFileInfo(path).absolutePath());
    for (const QString& folder : folders)
        flushFolder(folder);
}

void CommitUndo::undo() noexcept
{
    // Going backwards, a path replaced twice ends at its oldest bytes: when A became B and then C,
    // the entries hold A and B, and undo writes B, then A.
    for (auto list = m_lists.rbegin(); list != m_lists.rend(); ++list) {
        try {
            if (list->previous)
                AtomicFile::write(list->path, *list->previous);
            else
                QFile::remove(list->path);
        } catch (...) {
            // The first failure is what the caller sees.
        }
    }
    m_lists.clear();
    for (const QString& path : m_moved)
        ::unlink(QFile::encodeName(path).constData());
    m_moved.clear();
}
