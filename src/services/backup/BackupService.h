#pragma once

#include "common/WorkerTask.h"
#include "services/backup/BackupManifest.h"
#include "services/backup/BackupProgress.h"
#include "services/backup/LinkItemSelection.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class BackupHealth;
class ModelContext;
class SymmetricKey;
class PassGroup;
class NoteGroup;
class DocumentGroup;
class PhotoAlbum;
class PassItem;
class Note;
class DocumentItem;
class PhotoItem;

// The backup's view of the live vault: the manifest of everything in it, the vault files that go
// into an archive after the manifest, and the file entries that a manifest implies. Nothing here
// changes the vault, and a record, list or file that cannot be read stops the whole operation:
// a backup is never handed over without it.
namespace BackupService {

// One vault file to put into an archive.
struct BlobSource
{
    QString entryName;
    BackupManifest::ContentType contentType = BackupManifest::ContentType::document;
    // The vault file's base name.
    QString fileName;
    // Upper-case UUID text of the owning document or photo, or the audio item's id.
    QString ownerID;
    // Names the owner in the file errors.
    QString itemDescription;
    bool operator==(const BlobSource&) const = default;
};

// Every group and record that the store at `storeFile` holds, with its sealed fields opened under
// `key`, and the five audio lists; the inventory is left empty. Reads over a connection of its own,
// all tables as of one commit, so any thread may call it; what a context holds unsaved is not in
// it. Throws BackupServiceError (unreadableRecord, unreadableAudioMetadata), and StoreError or
// SQLite's error when the store cannot be read.
BackupManifest makeManifest(const QString& storeFile, const SymmetricKey& key);

// The vault files of the manifest, in archive order. Throws BackupServiceError (unsafeEntryName
// with the file name, duplicateEntry with the entry name).
QList<BlobSource> blobSources(const BackupManifest& manifest);

// The entry names that the manifest's records imply, each with its owner id; the same rules and
// errors as blobSources.
QHash<QString, QString> expectedEntries(const BackupManifest& manifest);

// The file's plain bytes, opened under the key the caller captured when its operation began.
// Throws BackupServiceError (missingSourceFile, unreadableSourceFile) with the owner's description.
QByteArray readVaultFile(const BlobSource& source, const SymmetricKey& key);
// The audio branch: the sealed file, else the unsealed one that older installations left.
QByteArray readAudioFile(const BlobSource& source, const SymmetricKey& key);

// The per-kind converters, opening the sealed fields under `key`; each throws
// BackupServiceError(unreadableRecord) with the record's description when a field does not open.
BackupManifest::Group manifestGroup(const PassGroup& group, const SymmetricKey& key);
BackupManifest::Group manifestGroup(const NoteGroup& group, const SymmetricKey& key);
BackupManifest::Group manifestGroup(const DocumentGroup& group, const SymmetricKey& key);
BackupManifest::Group manifestGroup(const PhotoAlbum& album, const SymmetricKey& key);
BackupManifest::Password manifestPassword(const PassItem& item, const SymmetricKey& key);
BackupManifest::Note manifestNote(const Note& note, const SymmetricKey& key);
BackupManifest::Document manifestDocument(const DocumentItem& document, const SymmetricKey& key);
BackupManifest::Photo manifestPhoto(const PhotoItem& photo, const SymmetricKey& key);

// What an export made: the archive in the private temporary folder, which the caller now owns
// and deletes after use, and what it holds.
struct ExportResult
{
    QString url;
    // Records plus groups of every kind.
    int itemCount = 0;
    // Vault files in the archive.
    int blobCount = 0;
    // The name offered when the user saves the archive.
    QString offeredName;
};
using ExportDone = std::function<void(WorkerOutcome<ExportResult>)>;

// Writes what the vault has saved into a new archive sealed under `password` and proves it by
// reading it back. The vault key is taken here, on the main thread: a locked vault throws
// BackupServiceError(vaultLocked), and another export or restore still running
// (BackupOperationGate) operationInProgress. The rest runs on a worker under that key, even when
// the vault locks meanwhile, so that the event loop goes on: it reads the manifest from the store
// (makeManifest) and lists the files, where an empty vault ends in nothingToBackUp and a record or
// audio list that cannot be read in its own error, before any file exists; then it opens every
// vault file twice (an inventory, then the writing, which must read the same bytes), derives the
// archive key, writes the archive and verifies it with a key derived afresh. `done` gets the result
// or the failure on this thread, and on failure no file is left. `progress` is called on the
// worker. The future ends once `done` has run. With a `selection` the archive holds only those
// records, their groups and their files (BackupManifest::filtered).
QFuture<void> exportArchive(const QString& password, ModelContext& context, BackupProgressCallback progress,
                            ExportDone done, std::optional<LinkItemSelection> selection = std::nullopt);

// Moves the exported archive at `temporaryURL` to `destinationURL`, which the user chose and agreed
// to replace. Within one file system that is a rename. Across file systems the bytes are copied
// to "<destination>.part" (0600), flushed to disk, read back and compared with the archive (length
// and SHA-256), and only then renamed over the destination. The folder is flushed after the
// rename and the temporary archive removed only then. On any failure the destination is as it
// was, no ".part" file is left, the temporary archive stays for another try, and the failure is
// thrown: SystemError, or BackupServiceError(verificationFailed) when the copy differs. Blocks on
// file system work: call it from a worker.
void moveArchive(const QString& temporaryURL, const QString& destinationURL);
// The copy half of moveArchive, whatever the file systems; leaves the temporary archive in place.
void copyArchive(const QString& temporaryURL, const QString& destinationURL);

using SaveDone = std::function<void(WorkerOutcome<void>)>;

// moveArchive on a worker. Once the archive is in place, and only then, the backup is recorded in
// `health` with the export's item count and the current time; then `done` gets the outcome on this
// thread. The future ends once `done` has run. Main thread.
QFuture<void> saveExport(const ExportResult& exported, const QString& destinationURL, BackupHealth& health,
                         SaveDone done);

// The records of the manifest plus its groups, albums and audio groups.
int exportItemCount(const BackupManifest& manifest);

// What exports, saves and restores leave when the program dies in the middle: in the private
// temporary folder, archive files (exported, or received from the phone) and staging folders; and
// the unfinished copy of a save to another file system, wherever it was. Call it once at launch,
// after this process is the only instance, so that no live export or restore loses its files.
// Entries of other names, and what links point at, are left alone. Never fails.
void removeStaleTemporaryFiles(const QString& folder);

inline const QString temporaryArchivePrefix = QStringLiteral("Moravelle-Backup-");
// An archive the phone sends, while it arrives and is restored.
inline const QString linkArchivePrefix = QStringLiteral("Moravelle-Link-");

// A new, empty archive file of our own (0600) in the private temporary folder, its name unique,
// so that two exports never touch each other's files. SystemError when it cannot be made.
QString temporaryArchiveURL();
// "Moravelle-Backup-" and the UTC date of `now` (year-month-day), with the extension "moravelle".
QString offeredArchiveName(Timestamp now);
// The version this program reports in the archives it writes; "unknown" when it has none.
QString appVersionString();

// The worker's part of an export: inventories the files, writes the archive at `path` (an empty
// file of ours) and verifies it. On any failure the file is removed and the failure passed on.
void writeVerifiedArchive(BackupManifest manifest, const QList<BlobSource>& sources, const SymmetricKey& vaultKey,
                          const QString& password, const QString& path, const QString& appVersion,
                          const BackupProgressCallback& progress);

// Reads the archive at `path` back with a key derived afresh from `password` and checks that it
// holds exactly `manifestBytes` and the inventory's files, each once. BackupServiceError
// (verificationFailed, missingEntry, unexpectedEntry, duplicateEntry, contentMismatch), or the
// container's and the cryptography's failures.
void verifyArchive(const QString& path, const QString& password, const QByteArray& manifestBytes,
                   const QList<BackupManifest::InventoryEntry>& inventory, const BackupProgressCallback& progress);

// How the errors name a record: its kind word, " · " and its creation date.
QString recordDescription(const QString& kind, Timestamp createdAt);
// How the errors name an audio item.
QString audioDescription(const QString& title);

} // namespace BackupService
