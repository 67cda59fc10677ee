#pragma once

#include "common/Error.h"

#include <QString>

// Errors of the page and photo stores themselves; file and cipher errors pass through unchanged.
class ImageStoreError : public Error
{
public:
    enum Code
    {
        // A base name that is not one plain file name ("", ".", "..", a "/" or a NUL in it). The
        // names come from records that backups and the phone also deliver, so they must never
        // reach outside the vault folder.
        invalidFileName,
    };
    explicit ImageStoreError(Code code)
        : Error("ImageStoreError", code)
    {
    }

    // Throws invalidFileName unless `baseName` names a file inside its folder.
    static void checkBaseName(const QString& baseName);
};
