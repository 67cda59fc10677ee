/*
 * Saves photo bytes under a name made from the photo's own. writeNewFile counts up through copy
 * numbers, takes each candidate name from fileName, which cleans it with safeBaseName and trims
 * it, and lets the creating open decide whether that name is free. The extension is the caller's
 * to supply; imageExtension can tell one from the leading bytes.
 */
#include "features/photos/PhotoExport.h"

#include "common/Error.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PhotoExport {

namespace {

bool hasAt(QByteArrayView bytes, qsizetype at, QByteArrayView marker)
{
    // The size is compared first, so short or empty data simply fails to match and is never read
    // past its end.
    return bytes.size() >= at + marker.size()
        && std::memcmp(bytes.data() + at, marker.data(), size_t(marker.size())) == 0;
}

// Removes what a failed write left.
void discard(int fd, const QByteArray& path)
{
    ::close(fd);
    ::unlink(path.constData());
}

} // namespace

QString imageExtension(QByteArrayView bytes)
{
    if (hasAt(bytes, 0, "\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (hasAt(bytes, 0, "\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (hasAt(bytes, 0, "GIF87a") || hasAt(bytes, 0, "GIF89a"))
        return QStringLiteral("gif");
    // The length is spelled out because a view made from a literal ends at its first NUL, which
    // would cut the second marker down to "MM".
    if (hasAt(bytes, 0, QByteArrayView("II*\0", 4)) || hasAt(bytes, 0, QByteArrayView("MM\0*", 4)))
        return QStringLiteral("tiff");
    // RIFF also wraps other kinds of data, so the tag at byte 8 has to agree.
    if (hasAt(bytes, 0, "RIFF") && hasAt(bytes, 8, "WEBP"))
        return QStringLiteral("webp");
    if (hasAt(bytes, 0, "BM"))
        return QStringLiteral("bmp");
    // This container holds video too: the brand at byte 8 decides, and one in neither list falls
    // through to the empty result.
    if (hasAt(bytes, 4, "ftyp")) {
        for (const char* brand : { "avif", "avis" }) {
            if (hasAt(bytes, 8, brand))
                return QStringLiteral("avif");
        }
        for (const char* brand : { "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1" }) {
            if (hasAt(bytes, 8, brand))
                return QStringLiteral("heic");
        }
    }
    return {};
}

QString safeBaseName(const QString& name)
{
    QString safe = name;
    safe.replace(u'/', u'_');
    safe.replace(QChar(u'\0'), u'_');
    if (safe.isEmpty() || safe == u"." || safe == u"..")
        return QStringLiteral("Photo");
    // A leading "." would hide the file.
    if (safe.startsWith(u'-') || safe.startsWith(u'.'))
        safe[0] = u'_';
    return safe;
}

QString fileName(const QString& name, const QString& extension, int copy)
{
    QString tail = copy > 0 ? QStringLiteral(" %1").arg(copy + 1) : QString();
    if (!extension.isEmpty())
        tail += u'.' + extension;
    // The tail is never cut: copy 1 with "jpg" gives " 2.jpg", 6 bytes, which leaves 249 for the
    // base.
    const qsizetype room = maxNameBytes - tail.toUtf8().size();
    QString base = safeBaseName(name);
    // Cut whole characters (code points) until the UTF-8 form fits.
    while (base.toUtf8().size() > room) {
        // A character outside the basic plane takes two UTF-16 units; dropping just the second
        // would leave half a character behind.
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    }
    if (base.isEmpty() || base == u"." || base == u"..")
        base = QStringLiteral("Photo");
    return base + tail;
}

QString writeNewFile(const QString& folder, const QString& name, const QString& extension, QByteArrayView data)
{
    for (int copy = 0;; ++copy) {
        const QString path = QDir(folder).filePath(fileName(name, extension, copy));
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL makes the test for an existing name and the creation one step, so no other
        // program can slip a file in between. The new file is readable and writable by its owner
        // alone.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw SystemError(QStringLiteral("create the file"), path, errno);
        qsizetype written = 0;
        while (written < data.size()) {
            const ssize_t count = ::write(fd, data.data() + written, size_t(data.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                // A write that returns 0 sets no errno, so a full disk is reported. The code is
                // kept before discard, whose own calls may change errno.
                const int error = count < 0 ? errno : ENOSPC;
                discard(fd, native);
                throw SystemError(QStringLiteral("write the file"), path, error);
            }
            written += count;
        }
        // Some file systems report a failed write only on close. The descriptor is not closed a
        // second time, so only the name is removed here.
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(native.constData());
            throw SystemError(QStringLiteral("write the file"), path, error);
        }
        return path;
    }
}

} // namespace PhotoExport
