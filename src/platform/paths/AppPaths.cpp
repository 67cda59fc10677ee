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
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share, which a new
    // account may not have yet: missing levels are made 0700, as the XDG convention asks.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray native = QFile::encodeName(base);
    for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
        const QByteArray level = slash < 0 ? native : native.left(slash);
        if (::mkdir(level.constData(), 0700) != 0 && errno != EEXIST)
            throw SystemError(QStringLiteral("create the folder"), QFile::decodeName(level), errno);
        if (slash < 0)
            break;
    }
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
