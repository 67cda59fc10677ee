#pragma once

#include "common/Timestamp.h"
#include "common/WorkerTask.h"
#include "services/backup/BackupProgress.h"

#include <QFuture>
#include <QString>
#include <functional>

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

} // namespace BackupService
