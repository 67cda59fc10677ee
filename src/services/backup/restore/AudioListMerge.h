#pragma once

#include "services/backup/BackupManifest.h"
#include "services/backup/restore/StagedAudioMetadata.h"

#include <QList>
#include <QString>

class SymmetricKey;
struct BackupStaging;

// The restore's part of the backup service that handles the audio lists. Audio items and groups
// are entries of the vault's five sealed list files, not stored records, so a restore merges them
// into complete new list files: an item or group this computer already has is never overwritten,
// and the archive's new ones follow this computer's in archive order.
namespace BackupService {

struct AudioListMerge
{
    QList<AudioItem> active;
    QList<AudioItem> trash;
    // Items that the vault gains, live or trashed, counting one that comes back out of the trash.
    qsizetype added = 0;
    bool changed = false;
};

// Merges one kind's archived live and trashed lists into this computer's. Ids compare as exact
// text. An archived live item that sits in this computer's trash comes back as this computer has
// it, without its deletion date; an id live on either side ends up live; an id the archive lists
// twice is taken once. Pure, so the commit can merge again against the lists of its moment.
AudioListMerge mergeAudioLists(const QList<AudioItem>& archivedActive, const QList<AudioItem>& archivedTrash,
                               const QList<AudioItem>& active, const QList<AudioItem>& trash);

struct AudioGroupMerge
{
    QList<AudioGroup> groups;
    qsizetype added = 0;
};

// This computer's groups, unchanged, followed by the archived groups whose ids it lacks, each id
// once. Pure.
AudioGroupMerge mergeAudioGroups(const QList<AudioGroup>& archived, const QList<AudioGroup>& groups);

// The vault's list file of that name opened under `key`; an empty list when there is no file.
// BackupServiceError(unreadableAudioMetadata) with the file name when it cannot be read, opened
// or decoded: a damaged list is never taken for an empty one. T is AudioItem or AudioGroup.
template<typename T> QList<T> loadAudioList(const QString& fileName, const SymmetricKey& key);

// Stages "audio-groups.json" when the archive brings groups this computer lacks, appending its
// entry to `staged`; stages nothing otherwise. Throws what loading, sealing or writing throws,
// having appended nothing.
void stageAudioGroups(const QList<AudioGroup>& archived, const SymmetricKey& key, const BackupStaging& staging,
                      QList<StagedAudioMetadata>& staged);

struct StagedAudioLists
{
    // In the order groups, recordings, recordings' trash, others, others' trash, as far as staged.
    QList<StagedAudioMetadata> audioMetadata;
    // The added items of every list but the groups'.
    qsizetype audioAdditionCount = 0;
};

// Writes into the staging folder's "metadata" a complete new sealed list file, under `key`, for
// every list the archive changes: the groups, and both lists of a kind whenever either of them
// changes. Reads the vault's lists and writes nothing into the vault. Off the main thread.
// Throws BackupServiceError(unreadableAudioMetadata) for a damaged list of the vault, and the
// sealing or file error of a list it cannot write.
StagedAudioLists stageAudioMetadata(const BackupManifest& manifest, const BackupStaging& staging,
                                    const SymmetricKey& key);

} // namespace BackupService
