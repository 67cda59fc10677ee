#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A memory file system of a few hundred kilobytes mounted over a folder, to fill up as a disk
// does: writes there fail with ENOSPC, as they do on a real full disk (a file size limit gives
// EFBIG instead). Mounting needs root; the test programs run in a mount namespace of their own
// (TestMain), so nothing stays mounted after them. `skipReason` says why it is not there.
class SmallFileSystem
{
public:
    // Over `folder`, which must exist; its contents are hidden while mounted.
    SmallFileSystem(const QString& folder, qint64 bytes)
        : m_folder(QFile::encodeName(folder))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            skipReason = QStringLiteral("no memory file system can be mounted here: ")
                + QString::fromLocal8Bit(std::strerror(errno));
        else
            m_mounted = true;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Takes all the room that is left, in a file of the given name in the folder.
    void fill(const QString& name = QStringLiteral("filler")) const
    {
        const int fd = ::open((m_folder + '/' + QFile::encodeName(name)).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const QByteArray block(4096, 'f');
        while (::write(fd, block.constData(), static_cast<size_t>(block.size())) > 0) { }
        // The last few bytes of a page.
        while (::write(fd, "f", 1) > 0) { }
        ::close(fd);
    }

    QString skipReason;

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
