#pragma once

#include "services/backup/BackupManifest.h"
#include "services/backup/BackupProgress.h"
#include "services/backup/restore/RestoreMerge.h"
#include "services/backup/restore/StagedRestore.h"

#include <QString>
#include <optional>

class ModelContext;

// The second stage of a restore: what staging verified and sealed is made part of the vault, or
// nothing is.
namespace BackupService {

// The file restore. Moves every staged file whose owner the vault lacks (a document, photo or
// recording of that id: a record of another kind under the same id does not count) into its
// vault place without replacing anything, merges the records into `context`, replaces the audio
// lists with the manifest's audio merged into the lists as they are now (so nothing changed since
// staging is lost; the staged lists are not read), and saves. Reports `committing` for every staged file,
// skipped ones included. Returns the merge's counts, `restored` plus the audio items added, and
// `groupsAdded` plus the audio groups added.
//
// Refused before any change with BackupServiceError(vaultLocked) while locked, (restoreKeyChanged)
// when the vault key is not the one staging sealed under, and (unreadableAudioMetadata) for a
// damaged audio list. Afterwards any failure (destinationFileExists for a vault file of the same
// name, a file error, a sealing or store error) takes back every change before it is passed on:
// the vault's files, lists and store are as before the call. Posts
// VaultEvents::audioLibraryDidChange once lists were replaced. Main thread; its callers hold the
// BackupOperationGate.
RestoreCounts commit(const StagedRestore& staged, ModelContext& context, const std::optional<QString>& source,
                     const BackupProgressCallback& progress);
// The device link's restore: the same under the sending device's name, reporting nothing.
RestoreCounts commit(const StagedRestore& staged, ModelContext& context, const QString& source);

// What the restore sheet reports, counted as the check counts an archive's items (records, audio
// items and groups of every kind), so that the two numbers make the check's number together.
struct RestoredItems
{
    // Added to the vault, brought back out of "Recently Deleted" or kept as a copy.
    int added = 0;
    // Already here.
    int present = 0;
    bool operator==(const RestoredItems&) const = default;
};
RestoredItems restoredItems(const BackupManifest& manifest, const RestoreCounts& counts);

// Where a vault file of that kind and base name lives. Throws ImageStoreError(invalidFileName),
// or BackupServiceError(unsafeEntryName) for audio, for a name that is not a plain file name.
QString vaultFileURL(BackupManifest::ContentType type, const QString& fileName);

} // namespace BackupService
