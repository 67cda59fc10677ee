#pragma once

#include "services/backup/BackupManifest.h"

#include <QString>

// The private folder of one restore: the archive's files, sealed again under the vault key, and
// the merged audio lists wait here until the commit moves them into the vault. Nothing is written
// into the vault while staging.
struct BackupStaging
{
    QString directoryURL;

    // A new folder "Moravelle-Restore-" + UUID in the application's temporary folder, owner only
    // (0700). That folder lies on the vault's file system, so the commit's moves are renames.
    // SystemError when it cannot be made.
    static BackupStaging create();

    // Where a file entry is staged: the subfolder of its kind (made when missing) and the base name
    // with the vault's extension for the kind. `baseName` is a safe entry name
    // (BackupManifest::isSafeEntryName), as every parsed entry name gives. SystemError.
    QString stagedURL(BackupManifest::ContentType type, const QString& baseName) const;
    // Where a merged audio list is staged: the "metadata" subfolder (made when missing) and the
    // list's own file name. SystemError.
    QString metadataDirectory(const QString& fileName) const;

    // Removes the folder and everything in it; a symbolic link inside is removed, never followed.
    // Never fails.
    void remove() const;

    static inline const QString folderPrefix = QStringLiteral("Moravelle-Restore-");
};
