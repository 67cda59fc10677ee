#include "services/backup/restore/RestoreCommit.h"

#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/AudioListMerge.h"
#include "services/backup/restore/CommitUndo.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/store/ModelContext.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace BackupService {

namespace {
namespace restorecommit {

struct ListReplacement
{
    QString fileName;
    QByteArray sealed;
};

// The lists a commit writes, merged against the lists of this moment, and the audio items added.
struct AudioPlan
{
    std::vector<ListReplacement> lists;
    qsizetype added = 0;
    qsizetype groupsAdded = 0;
};

template<typename T> QByteArray sealedList(const QList<T>& list, const SymmetricKey& key)
{
    Json::Value array = Json::Value::array();
    for (const T& element : list)
        array.push_back(element.toJson());
    QByteArray plain = Json::encode(array);
    const ScopedWipe wipePlain([&] { secureWipe(plain); });
    return AesGcm::seal(plain, key);
}

void planKind(const QList<AudioItem>& archivedActive, const QList<AudioItem>& archivedTrash, const QString& activeFile,
              const QString& trashFile, const SymmetricKey& key, AudioPlan& plan)
{
    const AudioListMerge merged
        = mergeAudioLists(archivedActive, archivedTrash, loadAudioList<AudioItem>(activeFile, key),
                          loadAudioList<AudioItem>(trashFile, key));
    if (!merged.changed)
        return;
    // The live list goes first: an item revived out of the trash is then in both lists for a
    // moment, never in neither, which would leave its file to the orphan sweep.
    plan.lists.push_back({ activeFile, sealedList(merged.active, key) });
    plan.lists.push_back({ trashFile, sealedList(merged.trash, key) });
    plan.added += merged.added;
}

// Reads every list before anything changes, so that a damaged one stops the commit while the vault
// is untouched and is never replaced.
AudioPlan planAudioLists(const BackupManifest& manifest, const SymmetricKey& key)
{
    AudioPlan plan;
    const AudioGroupMerge groups
        = mergeAudioGroups(manifest.audioGroups, loadAudioList<AudioGroup>(AudioLibrary::groupsFile, key));
    if (groups.added > 0)
        plan.lists.push_back({ AudioLibrary::groupsFile, sealedList(groups.groups, key) });
    plan.groupsAdded = groups.added;
    planKind(manifest.recordedAudio, manifest.deletedRecordedAudio, AudioLibrary::recordingsFile,
             AudioLibrary::deletedRecordingsFile, key, plan);
    planKind(manifest.otherAudio, manifest.deletedOtherAudio, AudioLibrary::othersFile, AudioLibrary::deletedOthersFile,
             key, plan);
    return plan;
}

// The photo folder when this commit makes it, so that an undo can take it away again.
std::optional<QString> madePhotoFolder()
{
    // The folder that holds every photo file.
    const QString folder = QFileInfo(photoFileURL(QStringLiteral("x"), false)).absolutePath();
    const bool existed = QFileInfo::exists(folder) || QFileInfo(folder).isSymLink();
    ensurePhotoDirectory();
    return existed ? std::nullopt : std::optional(folder);
}

RestoreCounts run(const StagedRestore& staged, ModelContext& context, const std::optional<QString>& source,
                  const BackupProgressCallback& progress)
{
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    if (!key)
        throw BackupServiceError(BackupServiceError::vaultLocked);
    if (stagingKeyFingerprint(*key) != staged.keyFingerprint)
        throw BackupServiceError(BackupServiceError::restoreKeyChanged);

    const FileOwners owners = existingFileOwnerIDs(context);
    const AudioPlan audio = planAudioLists(staged.manifest, *key);

    CommitUndo undo;
    std::optional<QString> photoFolder;
    try {
        photoFolder = madePhotoFolder();
        const int total = static_cast<int>(staged.blobs.size());
        int position = 0;
        for (const StagedBlob& blob : staged.blobs) {
            if (progress)
                progress({ BackupProgress::Phase::committing, ++position, total });
            if (owners.contains(blob.contentType, blob.ownerID))
                continue;
            undo.moveIn(blob.stagedURL, vaultFileURL(blob.contentType, blob.fileName));
        }
        undo.flushMoves();

        RestoreCounts counts = insertRecords(staged.manifest, context, source);
        for (const ListReplacement& list : audio.lists)
            undo.replaceList(EncryptedJSONList::path(list.fileName), list.sealed);
        context.save();

        if (undo.replacedLists())
            emit VaultEvents::shared().audioLibraryDidChange();
        counts.restored += static_cast<int>(audio.added);
        counts.groupsAdded += static_cast<int>(audio.groupsAdded);
        return counts;
    } catch (...) {
        context.rollback();
        undo.undo();
        if (photoFolder)
            QDir().rmdir(*photoFolder);
        throw;
    }
}

} // namespace restorecommit
} // namespace

RestoreCounts commit(const StagedRestore& staged, ModelContext& context, const std::optional<QString>& source,
                     const BackupProgressCallback& progress)
{
    return restorecommit::run(staged, context, source, progress);
}

RestoreCounts commit(const StagedRestore& staged, ModelContext& context, const QString& source)
{
    return restorecommit::run(staged, context, source, {});
}

RestoredItems restoredItems(const BackupManifest& manifest, const RestoreCounts& counts)
{
    // Every record, audio item and group of the archive was either added (a record also as a
    // copy, or brought back out of "Recently Deleted") or found here.
    const int added = counts.restored + counts.conflicts + counts.groupsAdded;
    return { added, std::max(0, exportItemCount(manifest) - added) };
}

QString vaultFileURL(BackupManifest::ContentType type, const QString& fileName)
{
    switch (type) {
    case BackupManifest::ContentType::document:
        return documentImageURL(fileName);
    case BackupManifest::ContentType::photo:
        return photoFileURL(fileName, false);
    case BackupManifest::ContentType::photoThumbnail:
        return photoFileURL(fileName, true);
    case BackupManifest::ContentType::audio:
        break;
    }
    const std::optional<QString> url = AudioLibrary::fileURL(fileName);
    if (!url)
        throw BackupServiceError(BackupServiceError::unsafeEntryName, fileName);
    return *url;
}

} // namespace BackupService
