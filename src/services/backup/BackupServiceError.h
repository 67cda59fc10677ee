#pragma once

#include "common/Error.h"

#include <QString>

class AudioListError;

// Failures of the backup service about the vault's or the archive's contents, each with the
// sentence the user sees. The container's own failures are BackupArchiveError, the cryptographic
// ones BackupCryptoError.
class BackupServiceError : public Error
{
public:
    enum Code
    {
        // A record's sealed field does not open; the payload describes the record.
        unreadableRecord,
        // The payloads of the next three describe the file's owner.
        missingSourceFile,
        unreadableSourceFile,
        // An audio list file exists but cannot be read, opened or decoded; the payload is its file name.
        unreadableAudioMetadata,
        sourceChangedDuringBackup,
        // The payload is the reason, already in the user's words.
        verificationFailed,
        // The payloads of the next five are a file or entry name.
        unsafeEntryName,
        unexpectedEntry,
        duplicateEntry,
        missingEntry,
        contentMismatch,
        // The payload is the last path component of the file in the way.
        destinationFileExists,
        // The operation needs the vault key and the vault is locked.
        vaultLocked,
        nothingToBackUp,
        // The vault key is no longer the one the staged files were sealed under.
        restoreKeyChanged,
        // Another export or restore holds the vault: one at a time.
        operationInProgress,
    };

    explicit BackupServiceError(Code code, QString payload = {});
    // The vault's damaged audio list, as the backup service reports it: unreadableAudioMetadata
    // with the list's file name.
    explicit BackupServiceError(const AudioListError& damagedList);

    // The reason verificationFailed gives when the read-back holds another number of entries.
    static QString entryCountMismatchReason();

    // The file name or entry that the case names; empty for cases without one.
    const QString& payload() const noexcept { return m_payload; }

    QString localizedDescription() const override;

private:
    QString m_payload;
};
