/*
 * Brings a finished archive to its destination and records the backup once it is there. saveExport
 * runs moveArchive as a worker task; that renames the file or, across file systems, falls back to
 * copyArchive. The copy is written under a .part name, flushed, read back and compared before a
 * rename puts it in place, so a failed copy leaves an existing destination file as it was.
 */
#include "common/Clock.h"
#include "common/Error.h"
#include "common/UnfinishedFile.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupHealth.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "vault/crypto/Sha256.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QScopeGuard>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupService {

namespace {
namespace archivesave {

constexpr qsizetype chunkSize = 1 << 20;

// Owns one descriptor. Copying is deleted because two owners would close the same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Closing can report a deferred write error.
    int close() { return ::close(std::exchange(m_fd, -1)); }

private:
    // Becomes -1 in close(), so the destructor does not close a number that may by then belong to
    // another file.
    int m_fd;
};

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

struct Digest
{
    qint64 length = 0;
    QByteArray sha256;
};

// Reads the whole file; `sink`, when given, receives every chunk as it is read.
Digest digestOf(int fd, const QString& path, const std::function<void(const char*, qsizetype)>& sink = {})
{
    Sha256 hash;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    Digest digest;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(QStringLiteral("read"), path, errno);
        }
        if (n == 0)
            break;
        // A read may return less than the buffer holds, so only the first n bytes count.
        hash.addData(QByteArrayView(buffer.constData(), n));
        digest.length += n;
        if (sink)
            sink(buffer.constData(), n);
    }
    digest.sha256 = hash.result();
    return digest;
}

void writeAll(int fd, const char* data, qsizetype size, const QString& path)
{
    // A write may take only part of the data: if 300,000 of 1,048,576 bytes are written, the next
    // round offers the remaining 748,576.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(QStringLiteral("write"), path, errno);
        }
        data += n;
        size -= n;
    }
}

// A rename is only on disk once its folder is.
void syncFolderOf(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    Descriptor fd(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        throw SystemError(QStringLiteral("write"), folder, errno);
}

} // namespace archivesave
} // namespace

void copyArchive(const QString& temporaryURL, const QString& destinationURL)
{
    // Beside the destination, so that the final rename stays within one folder.
    const QString part = destinationURL + QStringLiteral(".part");
    archivesave::Descriptor source(::open(archivesave::encoded(temporaryURL).constData(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0)
        throw SystemError(QStringLiteral("open"), temporaryURL, errno);

    // What an earlier, interrupted save left under that name; a link is removed, never followed.
    if (::unlink(archivesave::encoded(part).constData()) != 0 && errno != ENOENT)
        throw SystemError(QStringLiteral("replace"), part, errno);
    // Should the program die before the copy is in place, the next start removes it.
    UnfinishedFile unfinished(AppPaths::tmpDir(), part);
    // Opened for reading too, as the check reads back through this descriptor. O_EXCL fails if
    // something has taken the name since the unlink.
    archivesave::Descriptor target(
        ::open(archivesave::encoded(part).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0)
        throw SystemError(QStringLiteral("create"), part, errno);
    unfinished.created(target.get());
    // Set up only after the create succeeded, so a failed create does not remove a file that is
    // not ours.
    auto removePart = qScopeGuard([&] { ::unlink(archivesave::encoded(part).constData()); });

    // Hashes the very bytes it writes, so the source is read once.
    const archivesave::Digest original
        = archivesave::digestOf(source.get(), temporaryURL, [&](const char* data, qsizetype size) {
              archivesave::writeAll(target.get(), data, size, part);
          });
    // Must come before the cache is dropped, as the kernel does not discard pages still waiting to
    // be written.
    if (::fsync(target.get()) != 0)
        throw SystemError(QStringLiteral("write"), part, errno);
    // Read the copy from the disk, not from what the cache still holds of the writing.
    ::posix_fadvise(target.get(), 0, 0, POSIX_FADV_DONTNEED);
    // Writing left the offset at the end; without this the second digest would cover zero bytes.
    if (::lseek(target.get(), 0, SEEK_SET) != 0)
        throw SystemError(QStringLiteral("read"), part, errno);
    const archivesave::Digest copy = archivesave::digestOf(target.get(), part);
    if (target.close() != 0)
        throw SystemError(QStringLiteral("write"), part, errno);
    if (copy.length != original.length || copy.sha256 != original.sha256)
        throw BackupServiceError(BackupServiceError::verificationFailed,
                                 QStringLiteral("The saved copy differs from the backup."));

    // Replaces an existing destination in one step.
    if (::rename(archivesave::encoded(part).constData(), archivesave::encoded(destinationURL).constData()) != 0)
        throw SystemError(QStringLiteral("save"), destinationURL, errno);
    removePart.dismiss();
    archivesave::syncFolderOf(destinationURL);
}

void moveArchive(const QString& temporaryURL, const QString& destinationURL)
{
    // The archive was flushed when it was written: within one file system a rename is the move.
    if (::rename(archivesave::encoded(temporaryURL).constData(), archivesave::encoded(destinationURL).constData())
        == 0) {
        archivesave::syncFolderOf(destinationURL);
        return;
    }
    // EXDEV means the paths lie on different file systems; other errors would not be cured by
    // copying.
    if (errno != EXDEV)
        throw SystemError(QStringLiteral("save"), destinationURL, errno);
    copyArchive(temporaryURL, destinationURL);
    // Reached only when the copy was verified and is in place, as copyArchive throws otherwise.
    QFile::remove(temporaryURL);
}

QFuture<void> saveExport(const ExportResult& exported, const QString& destinationURL, BackupHealth& health,
                         SaveDone done)
{
    // Has no parent; the completion callback below releases it.
    auto* runner = new QObject;
    return WorkerTask::run(
        runner, [from = exported.url, destinationURL] { moveArchive(from, destinationURL); },
        [runner, itemCount = exported.itemCount, health = &health, done = std::move(done)](WorkerOutcome<void> moved) {
            runner->deleteLater();
            // Recorded before done is called, so done already finds the new state; a failed move
            // records nothing.
            if (!moved.failed())
                health->recordBackup(itemCount, Clock::now());
            if (done)
                done(std::move(moved));
        });
}

} // namespace BackupService
