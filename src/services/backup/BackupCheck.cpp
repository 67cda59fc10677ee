/*
 * Verifies a backup by opening all of it without restoring anything. The header is read first for
 * the salt and iterations, the key is derived from them, and a second pass over the file streams
 * each entry into CheckSink. The sink gathers the manifest whole but reduces files to a hash and a
 * byte count, and ArchiveContents receives both. The check function runs this on a worker and
 * hands the outcome to the caller's callback.
 */
#include "services/backup/BackupCheck.h"

#include "common/SecureWipe.h"
#include "services/backup/ArchiveContents.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupService.h"

#include <QCryptographicHash>
#include <QObject>
#include <QScopeGuard>

namespace BackupService {

namespace {
namespace archivecheck {

// Holds the manifest whole and only hashes the files, so that no file's plaintext is kept.
class CheckSink : public BackupArchive::EntrySink
{
public:
    // Contents and callback are held by reference and must outlive the sink; in checkArchive they
    // do.
    CheckSink(ArchiveContents& contents, int total, const BackupProgressCallback& progress)
        : m_contents(contents)
        , m_total(total)
        , m_progress(progress)
    {
    }
    ~CheckSink() override { secureWipe(m_manifest); }

    void begin(const QString& name, quint64 size) override
    {
        m_name = name;
        m_isManifest = name == BackupManifest::manifestEntryName;
        m_hash.reset();
        m_count = 0;
        secureWipe(m_manifest);
        if (m_isManifest)
            m_manifest.reserve(static_cast<qsizetype>(size));
    }
    void append(QByteArrayView plaintext) override
    {
        if (m_isManifest) {
            m_manifest.append(plaintext);
            return;
        }
        // Hashing data that is not yet verified does no harm, since the result is handed on only
        // in accept().
        m_hash.addData(plaintext);
        m_count += plaintext.size();
    }
    void accept() override
    {
        if (m_isManifest) {
            // Wipes the manifest even when acceptManifest throws.
            const auto wipe = qScopeGuard([&] { secureWipe(m_manifest); });
            m_contents.acceptManifest(m_manifest);
            return;
        }
        m_contents.acceptFile(m_name, m_count, m_hash.resultView());
        if (m_progress)
            m_progress({ BackupProgress::Phase::verifying, m_contents.fileCount(), m_total });
    }
    void discard() noexcept override
    {
        secureWipe(m_manifest);
        m_hash.reset();
        m_count = 0;
    }

private:
    ArchiveContents& m_contents;
    int m_total;
    const BackupProgressCallback& m_progress;
    QString m_name;
    bool m_isManifest = false;
    QByteArray m_manifest;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_count = 0;
};

} // namespace archivecheck
} // namespace

using namespace archivecheck;

CheckResult checkArchive(const QString& path, const QString& password, const BackupProgressCallback& progress)
{
    const BackupArchive::Header header = BackupArchive::readPreamble(path).header;
    const SymmetricKey key = BackupCrypto::deriveKey(password, header.salt, static_cast<quint32>(header.kdfIterations));
    ArchiveContents contents(header.formatVersion);
    // One entry is the manifest, so an archive of 5 entries reports progress out of 4. The header
    // check guarantees at least one entry, so the total cannot be negative.
    CheckSink sink(contents, static_cast<int>(header.entryCount - 1), progress);
    BackupArchive::read(path, key, sink);
    // Runs once all entries are in and before the result is built, so a failure here yields no
    // result.
    contents.finish();
    return { header.createdAt, header.appVersion, exportItemCount(contents.manifest()), contents.fileCount() };
}

QFuture<void> check(const QString& path, const QString& password, BackupProgressCallback progress, CheckDone done)
{
    // Lives until the check has ended, so that `done` runs even when the caller has gone.
    auto* runner = new QObject;
    // The password is copied character by character, because an ordinary QString copy would share
    // its buffer with the caller. The lambda is mutable so that its own copy can be wiped.
    return WorkerTask::run(
        runner,
        [path, password = QString(password.constData(), password.size()), progress = std::move(progress)]() mutable {
            const auto wipe = qScopeGuard([&] { secureWipe(password); });
            return checkArchive(path, password, progress);
        },
        [runner, done = std::move(done)](WorkerOutcome<CheckResult> outcome) {
            runner->deleteLater();
            if (done)
                done(std::move(outcome));
        });
}

} // namespace BackupService
