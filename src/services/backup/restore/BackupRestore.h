#pragma once

#include "common/Timestamp.h"
#include "common/WorkerTask.h"
#include "services/backup/BackupManifest.h"
#include "services/backup/BackupProgress.h"
#include "services/backup/restore/BackupStaging.h"
#include "services/backup/restore/StagedRestore.h"
#include "vault/crypto/VaultCrypto.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>

class ArchiveArrival;

// What runs before a restore changes anything: the check of an archive, and its staging into a
// private folder from which the commit moves it into the vault. Both hold the archive to the same
// rules, so an archive that passes the check restores.

namespace BackupService {

// What a checked archive holds, as the "Check a Backup" screen reports it.
struct CheckResult
{
    // From the archive's header.
    Timestamp createdAt;
    QString appVersion;
    // Records plus groups of every kind.
    int itemCount = 0;
    // File entries, every one verified.
    int blobCount = 0;
    bool operator==(const CheckResult&) const = default;
};

// Opens the archive at `path` with `password` and verifies the manifest and every file entry just
// as a restore does, so that what passes here restores; writes nothing and needs no vault key.
// Reports `verifying` per file entry. Runs on the calling thread, key derivation included: call it
// from a worker. BackupArchiveError, BackupCryptoError, BackupServiceError or a SystemError.
CheckResult checkArchive(const QString& path, const QString& password, const BackupProgressCallback& progress);

using CheckDone = std::function<void(WorkerOutcome<CheckResult>)>;

// checkArchive on a worker; `done` gets its outcome on this thread, `progress` is called on the
// worker. The copy of the password is wiped when the worker ends. The future ends once `done` has
// run.
QFuture<void> check(const QString& path, const QString& password, BackupProgressCallback progress, CheckDone done);

// Opens the archive at `path` with `password`, verifies it as the check does, and writes each file
// entry, sealed again under `vaultKey` as it streams, into `staging`, then the merged audio lists.
// A staged file appears under its name only once its entry verified, so a failure never leaves a
// partial file that looks whole; files of earlier entries stay until the caller removes the folder.
// Reads the vault's audio lists and writes nothing into the vault. Reports `restoring` per staged
// file. Runs on the calling thread, key derivation included: call it from a worker.
// BackupArchiveError, BackupCryptoError, BackupServiceError or a SystemError (a full disk among
// them). With `arrival`, the archive may still be arriving (BackupArchive::read).
StagedRestore stageArchive(const QString& path, const QString& password, const SymmetricKey& vaultKey,
                           const BackupStaging& staging, const BackupProgressCallback& progress,
                           const ArchiveArrival* arrival = nullptr);

using StageDone = std::function<void(WorkerOutcome<StagedRestore>)>;

// stageArchive on a worker under `vaultKey`, the key the caller read while the vault was unlocked;
// the worker lets go of the key and wipes its copy of the password when it ends. `done` gets the
// outcome on this thread; `progress` is called on the worker. The caller owns the staging folder
// and removes it afterwards, whatever the outcome. The future ends once `done` has run.
QFuture<void> stage(const QString& path, const QString& password, VaultKeySlot::KeyPointer vaultKey,
                    BackupStaging staging, BackupProgressCallback progress, StageDone done);

} // namespace BackupService
