#include "vault/files/PhotoFileStore.h"

#include "common/AtomicFile.h"
#include "platform/images/ImageCoding.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/ImageStoreError.h"

#include <QFile>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <sys/stat.h>

QString photoFolder()
{
    return AppPaths::vaultDir() + QLatin1String("/Tarnwick");
}

QString photoFileURL(const QString& baseName, bool thumbnail)
{
    ImageStoreError::checkBaseName(baseName);
    return photoFolder() + QLatin1Char('/') + baseName
        + (thumbnail ? QLatin1String(".thmbenc") : QLatin1String(".imgenc"));
}

void ensurePhotoDirectory()
{
    const QString folder = photoFolder();
    const QByteArray native = QFile::encodeName(folder);
    struct stat info
    {
    };
    // Whatever is there already is left alone; a plain file in the way makes the write fail.
    if (::lstat(native.constData(), &info) == 0)
        return;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw SystemError(QStringLiteral("create the folder"), folder, errno);
}

QFuture<void> writePhotoFile(const QString& baseName, const QByteArray& sealed, bool thumbnail)
{
    return QtConcurrent::run([baseName, sealed, thumbnail](QPromise<void>& promise) {
        try {
            const QString path = photoFileURL(baseName, thumbnail);
            ensurePhotoDirectory();
            AtomicFile::write(path, sealed);
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

QFuture<QImage> loadPhotoImage(const QString& baseName, bool thumbnail, const SymmetricKey& key)
{
    return QtConcurrent::run([baseName, thumbnail, key]() -> QImage {
        try {
            QFile file(photoFileURL(baseName, thumbnail));
            if (!file.open(QIODevice::ReadOnly))
                return {};
            QByteArray plaintext = AesGcm::open(makeSealedBox(file.readAll()), key);
            QImage image = ImageCoding::decodeUpright(plaintext);
            // The decrypted photo stays in memory only as the bitmap that was asked for.
            plaintext.fill('\0');
            return image;
        } catch (...) {
            return {};
        }
    });
}
