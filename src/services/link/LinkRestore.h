#pragma once

#include "common/WorkerTask.h"
#include "services/backup/restore/BackupStaging.h"
#include "services/backup/restore/StagedRestore.h"
#include "services/link/wire/TransferSummary.h"

#include <QFuture>
#include <QString>
#include <functional>
#include <memory>

class ArchiveArrival;
class SymmetricKey;

// A restore from an archive that came over the device link: staged on a worker, committed on the
// main thread, never keeping the main thread waiting.
class LinkRestore
{
public:
    // The steps of a restore, from the backup service.
    struct Steps
    {
        // Makes a private staging folder and returns it; throws when it cannot.
        std::function<BackupStaging()> createStaging;
        // Never fails.
        std::function<void(const BackupStaging& staging)> removeStaging;
        // Opens and verifies the archive, waiting for its bytes while it is still arriving (when
        // `arrival` is not null), and writes its content, sealed again, into the staging folder.
        // Runs on a worker thread; throws when the password is wrong or the archive damaged.
        std::function<StagedRestore(const QString& archivePath, const QString& password, const SymmetricKey& key,
                                    const BackupStaging& staging, const ArchiveArrival* arrival)>
            stage;
        // Moves what was staged into the vault. Main thread.
        std::function<TransferSummary(const StagedRestore& staged, const QString& senderName)> commit;
    };
    using Done = std::function<void(WorkerOutcome<TransferSummary>)>;

    // Restores the archive. Refused with BackupServiceError(vaultLocked), thrown here before anything
    // is created, while the vault is locked, and with (operationInProgress) while another export or
    // restore holds the BackupOperationGate; a staging folder that cannot be made throws here too.
    // Otherwise the archive is staged on a worker under the key of this moment, then committed on
    // this thread, and `done` gets the summary or the error of either step. The staging folder is
    // removed whatever happens after it was made. The future ends once `done` has run. Main thread.
    //
    // With `arrival`, the archive is still arriving: staging starts at once and keeps pace with it,
    // on a thread of its own since it may wait long for the bytes.
    static QFuture<void> restoreArchive(const QString& archivePath, const QString& password, const QString& senderName,
                                        Steps steps, Done done, std::shared_ptr<const ArchiveArrival> arrival = {});
};
