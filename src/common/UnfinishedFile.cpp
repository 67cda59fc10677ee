#include "common/UnfinishedFile.h"

#include "common/AtomicFile.h"
#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The first line of a note: the identity of the file (identityOf), or "-" before it exists; the path
// follows.
constexpr char noIdentity[] = "-";
constexpr qint64 largestNote = 64 * 1024;

// Device, inode and, where the file system keeps it, the birth time: a file made later under the
// same name may get the inode number back, never the same birth time.
QByteArray identityOf(const struct statx& info)
{
    QByteArray identity = QByteArray::number(static_cast<qulonglong>(makedev(info.stx_dev_major, info.stx_dev_minor)))
        + ' ' + QByteArray::number(static_cast<qulonglong>(info.stx_ino));
    if (info.stx_mask & STATX_BTIME)
        identity += ' ' + QByteArray::number(static_cast<qlonglong>(info.stx_btime.tv_sec)) + '.'
            + QByteArray::number(info.stx_btime.tv_nsec);
    return identity;
}

bool statOf(int directory, const char* path, int flags, struct statx& info)
{
    return ::statx(directory, path, flags, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BTIME, &info) == 0;
}

void removeNamedFile(const QString& note)
{
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestNote)
        return;
    const QByteArray content = file.readAll();
    const qsizetype newline = content.indexOf('\n');
    if (newline < 0)
        return;
    const QByteArray identity = content.left(newline);
    const QByteArray path = content.mid(newline + 1);
    struct statx info
    {
    };
    struct statx noteInfo
    {
    };
    if (path.isEmpty() || !statOf(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, info) || !S_ISREG(info.stx_mode)
        || !statOf(file.handle(), "", AT_EMPTY_PATH, noteInfo))
        return;
    // Without an identity the file was cut short right after it was created: empty, and no older
    // than the note.
    const bool same = identity == noIdentity ? info.stx_size == 0 && info.stx_mtime.tv_sec >= noteInfo.stx_mtime.tv_sec
                                             : identity == identityOf(info);
    if (same)
        ::unlink(path.constData());
}

} // namespace

UnfinishedFile::UnfinishedFile(const QString& notesFolder, const QString& path)
    : m_path(QFile::encodeName(QFileInfo(path).absoluteFilePath()))
{
    QByteArray name = QFile::encodeName(notesFolder + QLatin1Char('/') + notePrefix) + "XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw SystemError(QStringLiteral("create a file in"), notesFolder, errno);
    ::close(fd);
    m_note = QFile::decodeName(name);
    try {
        writeNote(noIdentity);
    } catch (...) {
        ::unlink(name.constData());
        throw;
    }
}

UnfinishedFile::~UnfinishedFile()
{
    ::unlink(QFile::encodeName(m_note).constData());
}

void UnfinishedFile::created(int fd)
{
    struct statx info
    {
    };
    if (!statOf(fd, "", AT_EMPTY_PATH, info))
        return;
    try {
        writeNote(identityOf(info));
    } catch (const Error&) {
    }
}

void UnfinishedFile::writeNote(const QByteArray& identity)
{
    AtomicFile::write(m_note, identity + '\n' + m_path);
}

void UnfinishedFile::removeLeftovers(const QString& notesFolder)
{
    const QFileInfoList notes
        = QDir(notesFolder).entryInfoList({ notePrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& note : notes) {
        if (note.isSymLink()) {
            QFile::remove(note.filePath());
            continue;
        }
        removeNamedFile(note.filePath());
        QFile::remove(note.filePath());
    }
}
