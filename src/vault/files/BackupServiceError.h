#pragma once

#include "common/Error.h"

#include <QString>

// Failures of the backup service and of the stored lists it shares with the audio library.
class BackupServiceError : public Error
{
public:
    enum Code
    {
        // The operation needs the vault key and the vault is locked.
        vaultLocked,
        // An audio list file exists but cannot be read, opened or decoded; the payload is its file name.
        unreadableAudioMetadata,
    };

    explicit BackupServiceError(Code code, QString payload = {});

    // The file name or entry that the case names; empty for cases without one.
    const QString& payload() const noexcept { return m_payload; }

    QString localizedDescription() const override;

private:
    QString m_payload;
};
