#include "services/link/LinkRestore.h"

#include "services/backup/BackupOperationGate.h"
#include "services/backup/BackupServiceError.h"
#include "vault/crypto/VaultCrypto.h"

#include <QObject>

QFuture<void> LinkRestore::restoreArchive(const QString& archivePath, const QString& password,
                                          const QString& senderName, Steps steps, Done done)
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
        [stage = steps.stage, archivePath, password, staging, key] { return stage(archivePath, password, *key, staging); },
        [steps, staging, senderName, runner, ticket = std::move(ticket),
         done = std::move(done)](WorkerOutcome<StagedRestore> staged) mutable {
            runner->deleteLater();
            auto commit = [&] { return steps.commit(staged.value(), senderName); };
            WorkerOutcome<TransferSummary> outcome = WorkerOutcome<TransferSummary>::of(commit);
            steps.removeStaging(staging);
            ticket.reset();
            if (done)
                done(std::move(outcome));
        });
}
