/*
 * Merges an archive's audio items and groups with the vault's current lists and stages the results
 * as sealed files. stageAudioMetadata drives it: for the groups and then for each kind of audio,
 * the current lists are loaded, merged in memory and, if something was gained, passed to
 * writeStaged. That adds one entry per file to a shared list, from which the item total is summed
 * at the end. The same key opens the current lists and seals the new ones.
 */
#include "services/backup/restore/AudioListMerge.h"

#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/BackupStaging.h"
#include "vault/crypto/SealedJsonFile.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"

#include <QSet>

namespace BackupService {

namespace {
namespace audiolists {

template<typename T>
void writeStaged(const QList<T>& list, const QString& fileName, qsizetype addedCount, const SymmetricKey& key,
                 const BackupStaging& staging, QList<StagedAudioMetadata>& staged)
{
    Json::Value array = Json::Value::array();
    for (const T& element : list)
        array.push_back(element.toJson());
    const QString url = staging.metadataDirectory(fileName);
    SealedJsonFile::write(url, array, key);
    // Appended only after the write returned, so an entry never names a file whose write threw.
    staged.append({ fileName, url, addedCount });
}

void stageKind(const QList<AudioItem>& archivedActive, const QList<AudioItem>& archivedTrash, const QString& activeFile,
               const QString& trashFile, const SymmetricKey& key, const BackupStaging& staging,
               QList<StagedAudioMetadata>& staged)
{
    // Both current lists are loaded even when the archive has nothing for this kind, so a damaged
    // one stops the staging in any case.
    const AudioListMerge merged
        = mergeAudioLists(archivedActive, archivedTrash, loadAudioList<AudioItem>(activeFile, key),
                          loadAudioList<AudioItem>(trashFile, key));
    if (!merged.changed)
        return;
    // Both files go together: an item that leaves one list of the kind enters the other.
    writeStaged(merged.active, activeFile, merged.added, key, staging, staged);
    // merged.added already covers both lists and went with the active file; 0 here keeps the total
    // from counting it twice.
    writeStaged(merged.trash, trashFile, 0, key, staging, staged);
}

} // namespace audiolists
} // namespace

using namespace audiolists;

AudioListMerge mergeAudioLists(const QList<AudioItem>& archivedActive, const QList<AudioItem>& archivedTrash,
                               const QList<AudioItem>& active, const QList<AudioItem>& trash)
{
    AudioListMerge merge { active, trash, 0, false };
    // The two id sets mirror merge.active and merge.trash and must change with them, as they are
    // what catches repeated ids.
    QSet<QString> activeIDs;
    for (const auto& item : active)
        activeIDs.insert(item.id);
    QSet<QString> trashIDs;
    for (const auto& item : trash)
        trashIDs.insert(item.id);

    // Live items go first, so that the trash pass below can skip an id that became live here. With
    // active [A], trash [B], archived live [A, B] and archived trash [B, C], A is skipped, B moves
    // out of the trash, C joins it: active [A, B], trash [C], added 2.
    for (const auto& item : archivedActive) {
        if (activeIDs.contains(item.id))
            continue;
        const auto trashed = std::find_if(merge.trash.begin(), merge.trash.end(),
                                          [&](const AudioItem& candidate) { return candidate.id == item.id; });
        // Copied before the erase below, which destroys the element and invalidates the iterator.
        AudioItem revived = trashed == merge.trash.end() ? item : *trashed;
        if (trashed != merge.trash.end()) {
            merge.trash.erase(trashed);
            trashIDs.remove(item.id);
        }
        revived.deletedAt.reset();
        merge.active.append(std::move(revived));
        activeIDs.insert(item.id);
        ++merge.added;
        merge.changed = true;
    }
    for (const auto& item : archivedTrash) {
        if (activeIDs.contains(item.id) || trashIDs.contains(item.id))
            continue;
        merge.trash.append(item);
        trashIDs.insert(item.id);
        ++merge.added;
        merge.changed = true;
    }
    return merge;
}

AudioGroupMerge mergeAudioGroups(const QList<AudioGroup>& archived, const QList<AudioGroup>& groups)
{
    AudioGroupMerge merge { groups, 0 };
    QSet<QString> ids;
    for (const auto& group : groups)
        ids.insert(group.id);
    // With groups [G1] and archived [G1, G2, G2] the result is [G1, G2] and added is 1; G1 stays
    // as this computer has it.
    for (const auto& group : archived) {
        // A group id twice in one list would name two groups.
        if (ids.contains(group.id))
            continue;
        ids.insert(group.id);
        merge.groups.append(group);
        ++merge.added;
    }
    return merge;
}

template<typename T> QList<T> loadAudioList(const QString& fileName, const SymmetricKey& key)
{
    QList<T> list;
    try {
        const std::optional<Json::Value> array = SealedJsonFile::read(EncryptedJSONList::path(fileName), key);
        if (!array)
            return list;
        if (!array->is_array())
            throw BackupServiceError(BackupServiceError::unreadableAudioMetadata, fileName);
        list.reserve(static_cast<qsizetype>(array->size()));
        // One element that fails to decode fails the whole list; skipping it would drop the item
        // from the complete file written later.
        for (const auto& element : *array)
            list.append(T::fromJson(element));
    } catch (const BackupServiceError&) {
        // Passed on as it is, keeping its own code and detail; the handler below gives other
        // errors the file name.
        throw;
    } catch (const Error&) {
        throw BackupServiceError(BackupServiceError::unreadableAudioMetadata, fileName);
    }
    return list;
}

// The template's body is in this .cpp, so other translation units can link only to the types
// instantiated here; a further T needs its own line.
template QList<AudioItem> loadAudioList<AudioItem>(const QString&, const SymmetricKey&);
template QList<AudioGroup> loadAudioList<AudioGroup>(const QString&, const SymmetricKey&);

void stageAudioGroups(const QList<AudioGroup>& archived, const SymmetricKey& key, const BackupStaging& staging,
                      QList<StagedAudioMetadata>& staged)
{
    const AudioGroupMerge merged = mergeAudioGroups(archived, loadAudioList<AudioGroup>(AudioLibrary::groupsFile, key));
    // Groups are only ever appended, so the count alone tells whether the list changed.
    if (merged.added > 0)
        writeStaged(merged.groups, AudioLibrary::groupsFile, merged.added, key, staging, staged);
}

StagedAudioLists stageAudioMetadata(const BackupManifest& manifest, const BackupStaging& staging,
                                    const SymmetricKey& key)
{
    StagedAudioLists result;
    stageAudioGroups(manifest.audioGroups, key, staging, result.audioMetadata);
    stageKind(manifest.recordedAudio, manifest.deletedRecordedAudio, AudioLibrary::recordingsFile,
              AudioLibrary::deletedRecordingsFile, key, staging, result.audioMetadata);
    stageKind(manifest.otherAudio, manifest.deletedOtherAudio, AudioLibrary::othersFile,
              AudioLibrary::deletedOthersFile, key, staging, result.audioMetadata);
    // Groups are not items and stay out of the total: entries of 2 for groups, 3 and 0 for
    // recordings, 1 and 0 for others give 4.
    for (const auto& entry : result.audioMetadata)
        if (entry.fileName != AudioLibrary::groupsFile)
            result.audioAdditionCount += entry.addedCount;
    return result;
}

} // namespace BackupService
