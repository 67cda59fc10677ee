/*
 * Creates recording files in a private folder and deletes leftovers, telling the two apart by a
 * set of paths in use. `create` adds a path and `release` takes it out; `sweep` removes what the
 * set does not hold. The set lives in memory only, so files of an earlier run count as leftovers.
 */
#include "services/audio/recorder/RecordingFolder.h"

#include "common/Error.h"
#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace RecordingFolder {

namespace InUse {

QSet<QString>& filesInUse()
{
    static QSet<QString> files;
    return files;
}

} // namespace InUse

using InUse::filesInUse;

QString path()
{
    const QString folder = AppPaths::tmpDir() + QStringLiteral("/Audio");
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw SystemError(QStringLiteral("create the folder"), folder, errno);
    // An existing entry must be our own folder, not a link to somewhere else.
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0)
        throw SystemError(QStringLiteral("read the folder"), folder, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        throw SystemError(QStringLiteral("use the folder"), folder, ENOTDIR);
    // An existing folder may be open to others, and the umask can narrow a new one; either is set
    // to exactly 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        throw SystemError(QStringLiteral("protect the folder"), folder, errno);
    return folder;
}

File create()
{
    const QString file = path() + u'/' + UuidText::random() + QStringLiteral(".m4a");
    // O_EXCL makes the call fail if the name exists, so an existing file is never opened, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd
        = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw SystemError(QStringLiteral("create the file"), file, errno);
    filesInUse().insert(file);
    return { file, fd };
}

void release(const QString& file)
{
    filesInUse().remove(file);
}

void sweep()
{
    QString folder;
    try {
        folder = path();
    } catch (const Error&) {
        // No folder of ours: nothing of ours to sweep.
        return;
    }
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Compared as text: `create` builds its names from the same `path()`, so the spellings
        // agree.
        if (filesInUse().contains(entry.filePath()))
            continue;
        // A link to a folder is removed as a link; its target is not entered.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void sweepNowAndOnLock()
{
    sweep();
    static bool connected = false;
    // A further call still sweeps but adds no second connection.
    if (std::exchange(connected, true))
        return;
    QObject::connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, &VaultEvents::shared(), [] { sweep(); });
}

} // namespace RecordingFolder
