#include "common/UnfinishedFile.h"

#include "common/AtomicFile.h"
#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first line of a note: "<device> <inode>", or "-" before the file exists; the path follows.
constexpr char noIdentity[] = "-";
constexpr qint64 largestNote = 64 * 1024;

QByteArray identityOf(const struct stat& info)
{
    return QByteArray::number(static_cast<qulonglong>(info.st_dev)) + ' '
        + QByteArray::number(static_cast<qulonglong>(info.st_ino));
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
    struct stat info
    {
    };
    struct stat noteInfo
    {
    };
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || ::fstat(file.handle(), &noteInfo) != 0)
        return;
    // Without an identity the file was cut short right after it was created: empty, and no older
    // than the note.
    const bool same = identity == noIdentity ? info.st_size == 0 && info.st_mtim.tv_sec >= noteInfo.st_mtim.tv_sec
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
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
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
    const QFileInfoList notes = QDir(notesFolder).entryInfoList({ notePrefix + QLatin1Char('*') },
                                                                QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& note : notes) {
        if (note.isSymLink()) {
            QFile::remove(note.filePath());
            continue;
        }
        removeNamedFile(note.filePath());
        QFile::remove(note.filePath());
    }
}
