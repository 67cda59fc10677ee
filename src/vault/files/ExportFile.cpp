/*
 * Moves a file's bytes in and out whole, and names the content types for each direction.
 */
#include "vault/files/ExportFile.h"

#include "common/AtomicFile.h"
#include "common/Error.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

QStringList ExportFile::readableContentTypes()
{
    return { QStringLiteral("application/octet-stream") };
}

QStringList ExportFile::writableContentTypes()
{
    return { QStringLiteral("application/pdf"), QStringLiteral("application/octet-stream"), QStringLiteral("image/*"),
             QStringLiteral("audio/*") };
}

ExportFile ExportFile::read(const QString& path)
{
    const QFileInfo info(path);
    // A missing path or a folder gives an empty result, not an error.
    if (!info.isFile())
        return {};
    QFile file(path);
    // EIO stands in when errno is 0, so the error does not carry a success code.
    if (!file.open(QIODevice::ReadOnly))
        throw SystemError(QStringLiteral("read"), path, errno ? errno : EIO);
    return { file.readAll() };
}

void ExportFile::write(const QString& path) const
{
    AtomicFile::write(path, data);
}
