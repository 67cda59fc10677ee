#include "services/link/LinkRestore.h"

#include "services/backup/BackupOperationGate.h"
#include "services/backup/BackupServiceError.h"
#include "vault/crypto/VaultCrypto.h"

#include <QObject>
#include <QThreadPool>

namespace linkrestore {

// Staging that keeps pace with an arriving archive waits on the phone; it does so away from the
// global pool, whose few threads the rest of the program needs meanwhile.
QThreadPool* arrivalPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return pool;
}

} // namespace linkrestore

QFuture<void> LinkRestore::restoreArchive(const QString& archivePath, const QString& password,
                                          const QString& senderName, Steps steps, Done done,
                                          std::shared_ptr<const ArchiveArrival> arrival)
{
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    if (!key)
        throw BackupServiceError(BackupServiceError::vaultLocked);

    BackupOperationGate::Ticket ticket = BackupOperationGate::enter();
    const BackupStaging staging = steps.createStaging();
    // Lives until the restore has ended: the commit and the cleanup happen even when the caller
    // has gone meanwhile.
    auto* runner = new QObject;
    return WorkerTask::run(
        runner,
        // The worker keeps its own copy of the key, whatever happens to the slot meanwhile.
        [stage = steps.stage, archivePath, password, staging, key, arrival] {
            return stage(archivePath, password, *key, staging, arrival.get());
        },
        [steps, staging, senderName, runner, ticket = std::move(ticket),
         done = std::move(done)](WorkerOutcome<StagedRestore> staged) mutable {
            runner->deleteLater();
            auto commit = [&] { return steps.commit(staged.value(), senderName); };
            WorkerOutcome<TransferSummary> outcome = WorkerOutcome<TransferSummary>::of(commit);
            steps.removeStaging(staging);
            ticket.reset();
            if (done)
                done(std::move(outcome));
        },
        arrival ? linkrestore::arrivalPool() : nullptr);
}
