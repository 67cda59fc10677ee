/*
 * Replaces files whole by way of a temporary neighbour, and sweeps up neighbours left by
 * interrupted writes. The write and the sweep share one naming pattern: what write() creates
 * through mkostemp is what isTemporaryName() recognises, so a change to one needs the same change
 * in the other.
 */
#include "common/AtomicFile.h"

#include "common/Error.h"

#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

// Owns one descriptor and closes it on scope exit. Copying is disabled because two owners would
// close the same number twice, the second time perhaps hitting an unrelated file.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closing can report a deferred write error, so it is checked where it matters.
    int close()
    {
        const int result = ::close(m_fd);
        // Cleared even when closing failed, so that the destructor does not close the number
        // again.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

void writeAll(int fd, QByteArrayView data, const QString& path)
{
    const char* p = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(QStringLiteral("write"), path, errno);
        }
        // write() may accept only part of the data: if 4096 of 10000 bytes go out, the next round
        // starts at byte 4096 with 5904 left.
        p += n;
        left -= n;
    }
}

// What mkostemp puts in place of "XXXXXX".
constexpr int uniqueLength = 6;

} // namespace

void write(const QString& path, QByteArrayView data, mode_t mode)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // For "notes.txt" the pattern is ".notes.txt.XXXXXX". It lies in the target's own folder
    // because rename() cannot move a file between file systems.
    QByteArray temporary
        = QFile::encodeName(target.absolutePath() + QLatin1String("/.") + target.fileName()) + ".XXXXXX";

    // mkostemp writes the chosen name back into `temporary`, which the rename and the unlink below
    // then use.
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw SystemError(QStringLiteral("create a file in"), target.absolutePath(), errno);

    try {
        // Sets the mode exactly, as fchmod() is not subject to the umask.
        if (::fchmod(fd.get(), mode) != 0)
            throw SystemError(QStringLiteral("set the permissions of"), path, errno);
        writeAll(fd.get(), data, path);
        // Must come before the rename; otherwise a crash could leave the target's name on a file
        // whose bytes never reached the disk.
        if (::fsync(fd.get()) != 0)
            throw SystemError(QStringLiteral("write"), path, errno);
        if (fd.close() != 0)
            throw SystemError(QStringLiteral("write"), path, errno);
        if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
            throw SystemError(QStringLiteral("replace"), path, errno);
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }

    // The rename is only durable once the folder's entry is on disk. The new file is in place
    // by now, so a failure here is not reported as a failed write.
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

bool isTemporaryName(const QString& fileName)
{
    // "." + at least one character of the name + "." + the unique part.
    const qsizetype dot = fileName.size() - uniqueLength - 1;
    // ".a.Ab3xYz" has 9 characters, so `dot` is 2 and the name is just long enough; "..Ab3xYz"
    // gives 1 and is refused.
    if (!fileName.startsWith(QLatin1Char('.')) || dot < 2 || fileName[dot] != QLatin1Char('.'))
        return false;
    for (qsizetype i = dot + 1; i < fileName.size(); ++i) {
        const char16_t c = fileName[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

void removeUnfinishedWrites(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    FileDescriptor directory(fd);
    // closedir() also closes the descriptor it was given, so the listing gets a duplicate and
    // `directory` stays open for the calls below.
    const int listing = ::dup(directory.get());
    DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    // Names are collected first so that the folder does not change while it is being read.
    QList<QByteArray> unfinished;
    while (const dirent* entry = ::readdir(entries)) {
        if (isTemporaryName(QFile::decodeName(entry->d_name)))
            unfinished.append(QByteArray(entry->d_name));
    }
    ::closedir(entries);
    for (const QByteArray& name : std::as_const(unfinished)) {
        struct stat info
        {
        };
        // A symbolic link is examined itself, not its target, so it fails the regular-file test
        // and stays. A file that cannot be examined or removed is skipped silently.
        if (::fstatat(directory.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(directory.get(), name.constData(), 0);
    }
}

} // namespace AtomicFile
