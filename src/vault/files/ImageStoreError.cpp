#include "vault/files/ImageStoreError.h"

void ImageStoreError::checkBaseName(const QString& baseName)
{
    if (baseName.isEmpty() || baseName == QLatin1String(".") || baseName == QLatin1String("..")
        || baseName.contains(QLatin1Char('/')) || baseName.contains(QChar(0)))
        throw ImageStoreError(invalidFileName);
}
