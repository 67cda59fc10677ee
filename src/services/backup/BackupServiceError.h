#pragma once

#include "common/Error.h"

#include <QString>

class AudioListError;

// Failures of the backup service.
class BackupServiceError : public Error
{
public:
    enum Code
    {
        // The operation needs the vault key and the vault is locked.
        vaultLocked,
        // An audio list file exists but cannot be read, opened or decoded; the payload is its file name.
        unreadableAudioMetadata,
        // A record's sealed field does not open; the payload describes the record.
        unreadableRecord,
        // A vault file for the archive is absent; the payload describes its owner.
        missingSourceFile,
        // A vault file for the archive does not open with the vault key; the payload describes its owner.
        unreadableSourceFile,
        // The payload is the file or entry name.
        unsafeEntryName,
        // The payload is the entry name.
        duplicateEntry,
    };

    explicit BackupServiceError(Code code, QString payload = {});
    // The vault's damaged audio list, as the backup service reports it: unreadableAudioMetadata
    // with the list's file name.
    explicit BackupServiceError(const AudioListError& damagedList);

    // The file name or entry that the case names; empty for cases without one.
    const QString& payload() const noexcept { return m_payload; }

    QString localizedDescription() const override;

private:
    QString m_payload;
};
