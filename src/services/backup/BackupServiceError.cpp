#include "services/backup/BackupServiceError.h"

#include "vault/files/AudioListError.h"

BackupServiceError::BackupServiceError(Code code, QString payload)
    : Error("BackupServiceError", code)
    , m_payload(std::move(payload))
{
}

BackupServiceError::BackupServiceError(const AudioListError& damagedList)
    : BackupServiceError(unreadableAudioMetadata, damagedList.fileName())
{
}

QString BackupServiceError::localizedDescription() const
{
    switch (code()) {
    case vaultLocked:
        return QStringLiteral("The vault is locked.");
    case unreadableAudioMetadata:
        return QStringLiteral("The audio list %1 is damaged.").arg(m_payload);
    }
    return Error::localizedDescription();
}
