#include "vault/files/PageImageStore.h"

#include "platform/paths/AppPaths.h"
#include "vault/files/ImageStoreError.h"

#include <QFile>

QString documentImageURL(const QString& baseName)
{
    ImageStoreError::checkBaseName(baseName);
    return AppPaths::vaultDir() + QLatin1Char('/') + baseName + QLatin1String(".imgenc");
}

void deleteDocumentImage(const QString& baseName)
{
    try {
        QFile::remove(documentImageURL(baseName));
    } catch (const Error&) {
        // Nothing to delete when the name or the vault folder is unusable.
    }
}
