#pragma once

#include "common/Error.h"

#include <QString>

// An audio list file that exists but cannot be read, opened or decoded. The backup service reports
// it as its own error (BackupServiceError), which the vault cannot name.
class AudioListError : public Error
{
public:
    enum Code
    {
        unreadableAudioMetadata,
    };

    explicit AudioListError(QString fileName);

    // The list's file name, as in "recordings.json".
    const QString& fileName() const noexcept { return m_fileName; }

    QString localizedDescription() const override;

private:
    QString m_fileName;
};
