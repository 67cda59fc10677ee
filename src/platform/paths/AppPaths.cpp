#include "platform/paths/AppPaths.h"

#include "common/Error.h"

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>

namespace AppPaths {

namespace {

QString ensureFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw SystemError(QStringLiteral("create the folder"), path, errno);
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0)
        throw SystemError(QStringLiteral("open the folder"), path, errno);
    if (!S_ISDIR(info.st_mode))
        throw SystemError(QStringLiteral("open the folder"), path, ENOTDIR);
    // The folders hold the vault; nobody else may list or enter them.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw SystemError(QStringLiteral("set the permissions of"), path, errno);
    return path;
}

QString xdgDataHome()
{
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray native = QFile::encodeName(base);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw SystemError(QStringLiteral("create the folder"), base, errno);
    return base;
}

} // namespace

QString dataDir()
{
    return ensureFolder(xdgDataHome() + QLatin1String("/Moravelle"));
}

QString vaultDir()
{
    return ensureFolder(dataDir() + QLatin1String("/Vault"));
}

QString groupDir()
{
    return ensureFolder(dataDir() + QLatin1String("/Group"));
}

QString tmpDir()
{
    return ensureFolder(dataDir() + QLatin1String("/tmp"));
}

} // namespace AppPaths
