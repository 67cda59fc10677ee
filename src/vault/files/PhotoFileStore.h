#pragma once

#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QString>

// Sealed photos ("<base name>.imgenc", the imported bytes) and their thumbnails
// ("<base name>.thmbenc", the JPEG of makeThumbnailData) in the folder "Tarnwick" of the vault
// folder, each sealed under the vault key.

// The photo folder "Tarnwick" in the vault folder; SystemError when the vault folder cannot be made.
QString photoFolder();
// Absolute path of the photo file, or of its thumbnail when `thumbnail` is set.
// ImageStoreError(invalidFileName) for a name that is not a plain file name.
QString photoFileURL(const QString& baseName, bool thumbnail);
// Creates the photo folder unless something already exists at its path; SystemError otherwise.
void ensurePhotoDirectory();
// Writes bytes already sealed by the caller, atomically, on a worker thread. The future carries
// the error (ImageStoreError, SystemError) when the folder cannot be made or the write fails;
// nothing is written then.
QFuture<void> writePhotoFile(const QString& baseName, const QByteArray& sealed, bool thumbnail);
// Reads, opens under `key` and decodes (upright) on a worker thread. A missing, short, damaged or
// foreign-key file and bytes that are no image all give a null image; the future never fails.
QFuture<QImage> loadPhotoImage(const QString& baseName, bool thumbnail, const SymmetricKey& key);
