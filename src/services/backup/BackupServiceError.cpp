/*
 * Pairs a failure code with one text payload and turns the two into the sentence shown to the
 * user. The payload's meaning depends on the code: a record's description, a file or entry name,
 * or a ready-made reason. Whoever throws must therefore supply the kind of text that the code's
 * sentence expects.
 */
#include "services/backup/BackupServiceError.h"

#include "vault/files/AudioListError.h"

BackupServiceError::BackupServiceError(Code code, QString payload)
    : Error("BackupServiceError", code)
    , m_payload(std::move(payload))
{
}

// Delegates to the main constructor, so a damaged list ends up the same as an error thrown
// directly with that code and file name.
BackupServiceError::BackupServiceError(const AudioListError& damagedList)
    : BackupServiceError(unreadableAudioMetadata, damagedList.fileName())
{
}

// A fragment, not a sentence: it becomes the payload of verificationFailed, giving "The backup
// could not be verified: the entry count does not match".
QString BackupServiceError::entryCountMismatchReason()
{
    return QStringLiteral("the entry count does not match");
}

// Each sentence with a payload makes a single arg call, so a "%1" or "%2" inside a file name is
// shown as it is. A second chained call would start replacing such markers in the payload.
QString BackupServiceError::localizedDescription() const
{
    switch (code()) {
    case unreadableRecord:
        return QStringLiteral("%1 could not be read and the backup was stopped so nothing is lost.").arg(m_payload);
    case missingSourceFile:
        return QStringLiteral("A file belonging to %1 is missing from this device.").arg(m_payload);
    case unreadableSourceFile:
        return QStringLiteral("A file belonging to %1 could not be decrypted.").arg(m_payload);
    case unreadableAudioMetadata:
        return QStringLiteral("The audio list %1 is damaged.").arg(m_payload);
    case sourceChangedDuringBackup:
        return QStringLiteral("%1 changed while the backup was being written.").arg(m_payload);
    case verificationFailed:
        return QStringLiteral("The backup could not be verified: %1").arg(m_payload);
    case unsafeEntryName:
        return QStringLiteral("The backup contains an unsafe file name: %1").arg(m_payload);
    case unexpectedEntry:
        return QStringLiteral("The backup contains an unexpected entry: %1").arg(m_payload);
    case duplicateEntry:
        return QStringLiteral("The backup contains the same entry twice: %1").arg(m_payload);
    case missingEntry:
        return QStringLiteral("The backup is missing an entry it promised: %1").arg(m_payload);
    case contentMismatch:
        return QStringLiteral("The contents of %1 do not match the backup's own record of them.").arg(m_payload);
    case destinationFileExists:
        return QStringLiteral("A file called %1 is already on this device, so the restore stopped rather than "
                              "replace it.")
            .arg(m_payload);
    // From here on the sentences stand alone, and a payload given with these codes is not shown.
    case vaultLocked:
        return QStringLiteral("The vault is locked.");
    case nothingToBackUp:
        return QStringLiteral("There is nothing in your vault to back up yet.");
    case restoreKeyChanged:
        return QStringLiteral("The vault was reset while the backup was being read. Start the restore again.");
    case operationInProgress:
        return QStringLiteral("Another backup or restore is still running. Try again when it has finished.");
    }
    // Reached only by a code without a case above; the enumerators declared now all return
    // earlier.
    return Error::localizedDescription();
}
