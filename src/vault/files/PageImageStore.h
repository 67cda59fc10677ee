#pragma once

#include <QString>

// Sealed page images of documents: "<base name>.imgenc" directly in the vault folder, one page
// as a JPEG of quality 0.9, sealed under the vault key.

// Absolute path of the page file. ImageStoreError(invalidFileName) for a name that is not a
// plain file name.
QString documentImageURL(const QString& baseName);
// Removes the page file; a missing file, a bad name and every other failure are ignored.
void deleteDocumentImage(const QString& baseName);
