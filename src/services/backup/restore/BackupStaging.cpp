/*
 * Lays out a restore's staging folder on disk. create makes the folder and returns a value that
 * holds only its path, so copies of the value name the same folder and none of them removes it on
 * its own: whoever ends the restore calls remove. The two path methods make a subfolder on demand
 * and return a path inside it, without making the file itself.
 */
#include "services/backup/restore/BackupStaging.h"

#include "common/Error.h"
#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"

#include <QFile>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {
namespace stagingfolders {

QString subfolder(const QString& directory, const QString& name)
{
    const QString path = directory + u'/' + name;
    // The second file of a kind finds the folder already there, so EEXIST counts as success. mkdir
    // makes one level only, so the staging folder must exist first.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        throw SystemError(QStringLiteral("create the folder"), path, errno);
    return path;
}

QString extension(BackupManifest::ContentType type)
{
    switch (type) {
    case BackupManifest::ContentType::document:
    case BackupManifest::ContentType::photo:
        return QStringLiteral(".imgenc");
    case BackupManifest::ContentType::photoThumbnail:
        return QStringLiteral(".thmbenc");
    case BackupManifest::ContentType::audio:
        break;
    }
    return QStringLiteral(".audioenc");
}

} // namespace stagingfolders
} // namespace

BackupStaging BackupStaging::create()
{
    const QString path = AppPaths::tmpDir() + u'/' + folderPrefix + UuidText::random();
    const QByteArray native = QFile::encodeName(path);
    // Here EEXIST is a failure, unlike in subfolder: the folder must be new to this restore.
    if (::mkdir(native.constData(), 0700) != 0)
        throw SystemError(QStringLiteral("create the folder"), path, errno);
    // The umask may have taken the owner's own rights.
    if (::chmod(native.constData(), 0700) != 0) {
        // rmdir can overwrite errno, so the cause is kept first.
        const int error = errno;
        ::rmdir(native.constData());
        throw SystemError(QStringLiteral("set the permissions of"), path, error);
    }
    return BackupStaging { path };
}

QString BackupStaging::stagedURL(BackupManifest::ContentType type, const QString& baseName) const
{
    return stagingfolders::subfolder(directoryURL, BackupManifest::rawValue(type)) + u'/' + baseName
        + stagingfolders::extension(type);
}

QString BackupStaging::metadataDirectory(const QString& fileName) const
{
    return stagingfolders::subfolder(directoryURL, QStringLiteral("metadata")) + u'/' + fileName;
}

void BackupStaging::remove() const
{
    if (directoryURL.isEmpty())
        return;
    // File errors go into the error code, but building the path can still throw when memory runs
    // out.
    try {
        std::error_code ignored;
        // remove_all deletes a symbolic link itself and does not descend through it.
        std::filesystem::remove_all(QFile::encodeName(directoryURL).toStdString(), ignored);
    } catch (const std::exception&) {
        // A folder left behind holds only sealed files; the restore's outcome stands.
    }
}
