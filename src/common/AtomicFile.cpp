#include "common/AtomicFile.h"

#include "common/Error.h"

#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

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
        p += n;
        left -= n;
    }
}

} // namespace

void write(const QString& path, QByteArrayView data, mode_t mode)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    QByteArray temporary
        = QFile::encodeName(target.absolutePath() + QLatin1String("/.") + target.fileName()) + ".XXXXXX";

    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw SystemError(QStringLiteral("create a file in"), target.absolutePath(), errno);

    try {
        if (::fchmod(fd.get(), mode) != 0)
            throw SystemError(QStringLiteral("set the permissions of"), path, errno);
        writeAll(fd.get(), data, path);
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

} // namespace AtomicFile
