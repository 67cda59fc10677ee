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
    case unreadableRecord:
        return QStringLiteral("%1 could not be read and the backup was stopped so nothing is lost.").arg(m_payload);
    case missingSourceFile:
        return QStringLiteral("A file belonging to %1 is missing from this device.").arg(m_payload);
    case unreadableSourceFile:
        return QStringLiteral("A file belonging to %1 could not be decrypted.").arg(m_payload);
    case unsafeEntryName:
        return QStringLiteral("The backup contains an unsafe file name: %1").arg(m_payload);
    case duplicateEntry:
        return QStringLiteral("The backup contains the same entry twice: %1").arg(m_payload);
    }
    return Error::localizedDescription();
}
