/*
 * Checks the sentence that each backup error shows to the user, and that an audio list error
 * turned into a backup error keeps its meaning. An error is a code plus an optional payload, and
 * the payload is placed into the sentence that belongs to the code. The expected sentences are
 * spelled out in full, so a change of wording has to be made here as well.
 */
#include "services/backup/BackupServiceError.h"

#include "vault/files/AudioListError.h"

#include <gtest/gtest.h>

namespace {

TEST(BackupServiceError, TextsAndTheVaultsDamagedAudioList)
{
    EXPECT_EQ(BackupServiceError(BackupServiceError::vaultLocked).localizedDescription(),
              QStringLiteral("The vault is locked."));

    // Built straight from the vault's own error: the file name becomes the payload, and the
    // sentence stays identical to the one the audio list error gives by itself.
    const BackupServiceError damaged { AudioListError(QStringLiteral("groups.json")) };
    EXPECT_EQ(damaged.code(), BackupServiceError::unreadableAudioMetadata);
    EXPECT_EQ(damaged.payload(), QStringLiteral("groups.json"));
    EXPECT_EQ(damaged.localizedDescription(), QStringLiteral("The audio list groups.json is damaged."));
    EXPECT_EQ(damaged.localizedDescription(), AudioListError(QStringLiteral("groups.json")).localizedDescription());
}

TEST(BackupServiceError, EachCaseHasItsSentence)
{
    using E = BackupServiceError;
    // The middle dot lies outside ASCII, so a sentence that mangles the payload's encoding fails
    // the comparison.
    const QString x = QStringLiteral("Notes \u00b7 2024");
    const struct
    {
        E::Code code;
        QString payload;
        const char* text;
    } cases[] = {
        { E::unreadableRecord, x,
          "Notes \u00b7 2024 could not be read and the backup was stopped so nothing is lost." },
        { E::missingSourceFile, x, "A file belonging to Notes \u00b7 2024 is missing from this device." },
        { E::unreadableSourceFile, x, "A file belonging to Notes \u00b7 2024 could not be decrypted." },
        { E::unreadableAudioMetadata, "others.json", "The audio list others.json is damaged." },
        { E::sourceChangedDuringBackup, x, "Notes \u00b7 2024 changed while the backup was being written." },
        { E::verificationFailed, E::entryCountMismatchReason(),
          "The backup could not be verified: the entry count does not match" },
        { E::unsafeEntryName, "../x", "The backup contains an unsafe file name: ../x" },
        { E::unexpectedEntry, "a/b", "The backup contains an unexpected entry: a/b" },
        { E::duplicateEntry, "a/b", "The backup contains the same entry twice: a/b" },
        { E::missingEntry, "manifest.json", "The backup is missing an entry it promised: manifest.json" },
        { E::contentMismatch, "a/b", "The contents of a/b do not match the backup's own record of them." },
        { E::destinationFileExists, "X.imgenc",
          "A file called X.imgenc is already on this device, so the restore stopped rather than replace it." },
        { E::vaultLocked, {}, "The vault is locked." },
        { E::nothingToBackUp, {}, "There is nothing in your vault to back up yet." },
        { E::restoreKeyChanged, {}, "The vault was reset while the backup was being read. Start the restore again." },
        { E::operationInProgress, {}, "Another backup or restore is still running. Try again when it has finished." },
    };
    // The expected texts are narrow strings and are read as UTF-8, which the middle dot depends
    // on. EXPECT lets the remaining cases run after one fails.
    for (const auto& c : cases)
        EXPECT_EQ(E(c.code, c.payload).localizedDescription(), QString::fromUtf8(c.text));
    // A payload that looks like a placeholder stays as it is.
    EXPECT_EQ(E(E::unexpectedEntry, QStringLiteral("%1%2")).localizedDescription(),
              QStringLiteral("The backup contains an unexpected entry: %1%2"));
}

} // namespace
