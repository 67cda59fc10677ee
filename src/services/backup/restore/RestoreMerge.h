#pragma once

#include "services/backup/BackupManifest.h"
#include "vault/store/OrderableModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class ModelContext;

// The restore's part of the backup service that merges an archive's records into the store.
// Restoring only adds: a record the vault lacks is inserted under its own id; one it has stays as
// it is, except that it comes back out of "Recently Deleted" when the archive holds it live, and
// that a differing password or note from a named device is kept beside it as a copy.
namespace BackupService {

struct RestoreCounts
{
    // Records inserted, and records brought back out of "Recently Deleted".
    int restored = 0;
    // Records the vault already held, left as they are.
    int skipped = 0;
    // Copies of differing passwords and notes, inserted beside the vault's own.
    int conflicts = 0;
    // Groups of every kind the vault lacked, audio groups included. Not part of the summary the
    // phone receives, which counts no group; the restore sheet counts them as the check does.
    int groupsAdded = 0;

    bool operator==(const RestoreCounts&) const = default;
};

// Inserts the manifest's groups, then its passwords, notes, documents and photos, into the
// context without saving it; the texts are sealed under the vault key. With a `source` (the
// sending device's name over the link, even an empty one) a live password or note that differs
// from the vault's live one of the same id is inserted as a copy under a new id, named "from" the
// source, unless the vault already holds a record with the archived content, plainly or so named:
// a repeated restore adds nothing. Groups count only in `groupsAdded`; an id the manifest names
// twice counts once and then as skipped. Opens stored fields only to compare a record that may be
// a conflict. On any failure (a fetch, a seal: CryptoError(keyMissing) while locked) the context
// is rolled back and the error passed on. Main thread.
RestoreCounts insertRecords(const BackupManifest& manifest, ModelContext& context,
                            const std::optional<QString>& source);

// Every group of the kind by id: the vault's own, untouched, and the manifest's new ones,
// inserted under their archived id with the name sealed, the archived order and the current time
// as the creation date; `inserted`, when given, grows by their number. Throws what the fetch or
// the sealing throws.
template<BackupIdentifiableGroup G>
QHash<QUuid, std::shared_ptr<G>> insertGroups(const QList<BackupManifest::Group>& groups, ModelContext& context,
                                              int* inserted = nullptr);

// The owners whose files the vault already has, each kind apart: an id names a record within its
// kind only, so a document never passes for a photo or a recording that shares its id.
struct FileOwners
{
    // Upper-case ids of documents and of photos, "Recently Deleted" included.
    QSet<QString> documents;
    QSet<QString> photos;
    // Ids of the items of the four audio item lists.
    QSet<QString> audio;

    // Whether the vault has the owner of a file of that type (a thumbnail's owner is a photo).
    bool contains(BackupManifest::ContentType type, const QString& ownerID) const;
    bool operator==(const FileOwners&) const = default;
};

// Changes nothing. BackupServiceError(vaultLocked) without a vault key, (unreadableAudioMetadata)
// with the file name of a list that exists but cannot be read; a failed fetch passes on.
FileOwners existingFileOwnerIDs(ModelContext& context);

// The nickname of a password's copy: "Work · from iPhone", or "from iPhone" alone.
QString conflictCopyNickname(const QString& nickname, const QString& source);
// The title of a note's copy: "Plans (from iPhone)", or "from iPhone" alone.
QString conflictCopyName(const QString& title, const QString& source);

} // namespace BackupService
