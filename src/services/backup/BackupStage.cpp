/*
 * Unpacks an archive into staged files sealed under the vault key, for a later commit to move into
 * place. stage checks that there is a key and starts a worker, where stageArchive derives the
 * archive key from the password and the header. BackupArchive::read then drives StagingSink
 * through begin, append and accept or discard for the entries. The manifest is gathered in memory,
 * while file data is hashed and streamed through a StagedFileWriter. ArchiveContents judges both,
 * and a staged file gets its own name only after its entry was accepted. The audio lists are
 * staged last, from the accepted manifest.
 */
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "services/backup/ArchiveContents.h"
#include "services/backup/AudioListMerge.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/StagedRestore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QScopeGuard>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupService {

namespace {
namespace archivestage {

// One staged file while its entry streams in: sealed under the vault key chunk by chunk into a
// hidden file beside its place, and moved there only once the entry verified.
class StagedFileWriter
{
public:
    StagedFileWriter(const QString& target, const SymmetricKey& vaultKey)
        : m_target(target)
        , m_sealer(vaultKey, {})
    {
        const QFileInfo info(target);
        // Sharing the target's folder keeps the later rename within one file system. For "/s/abc"
        // the template is "/s/.abc.XXXXXX", and mkostemp replaces the X's with a unique ending.
        m_temporary = QFile::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName()) + ".XXXXXX";
        m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
        if (m_fd < 0) {
            // Saved at once, since the calls that follow may change errno. The name is cleared
            // because no file was created under it.
            const int error = errno;
            m_temporary.clear();
            throw SystemError(QStringLiteral("create a file in"), info.absolutePath(), error);
        }
        try {
            writeAll(m_sealer.nonce());
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the new file
            // has to be removed here.
            abandon();
            throw;
        }
    }
    ~StagedFileWriter() { abandon(); }
    StagedFileWriter(const StagedFileWriter&) = delete;
    StagedFileWriter& operator=(const StagedFileWriter&) = delete;

    void append(QByteArrayView plaintext)
    {
        // The buffer only grows: after chunks of 64 and 10 bytes it still holds 64, so the write
        // below takes its length from the plaintext.
        if (m_cipher.size() < plaintext.size())
            m_cipher.resize(plaintext.size());
        m_sealer.update(plaintext, m_cipher.data());
        writeAll(QByteArrayView(m_cipher.constData(), plaintext.size()));
    }

    // The tag, then the file under its own name, on disk before the commit can move it.
    void complete()
    {
        writeAll(m_sealer.finish());
        if (::fsync(m_fd) != 0)
            fail();
        const int fd = m_fd;
        // Given up before close is checked: after a failed close the number may already belong to
        // another file, and abandon must not close it again.
        m_fd = -1;
        if (::close(fd) != 0)
            fail();
        if (::rename(m_temporary.constData(), QFile::encodeName(m_target).constData()) != 0)
            fail();
        // An empty name tells abandon that nothing is left to remove; until the rename succeeds,
        // the hidden file is still cleaned up.
        m_temporary.clear();
    }

    // Removes the partial file; never fails.
    const QString& target() const { return m_target; }

    // Marks the descriptor and the name as gone, so repeated calls do nothing and the destructor
    // has no effect after complete.
    void abandon() noexcept
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
        m_temporary.clear();
    }

private:
    // Reads errno, so it must be called straight after the failing system call.
    [[noreturn]] void fail() const { throw SystemError(QStringLiteral("write"), m_target, errno); }

    void writeAll(QByteArrayView data)
    {
        const char* p = data.data();
        qsizetype left = data.size();
        // write may take only part of the data: of 100 bytes it may accept 60, and the next round
        // sends the other 40. An interrupted call is repeated from the same position.
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail();
            }
            p += n;
            left -= n;
        }
    }

    QString m_target;
    QByteArray m_temporary;
    int m_fd = -1;
    BackupPartSealer m_sealer;
    // Ciphertext only: nothing secret to wipe.
    QByteArray m_cipher;
};

// Stages each file entry as it streams and hands the verified ones to the contents' rules.
class StagingSink : public BackupArchive::EntrySink
{
public:
    // All arguments but the total are kept as references, so they must outlive the sink.
    StagingSink(ArchiveContents& contents, const SymmetricKey& vaultKey, const BackupStaging& staging,
                QList<StagedBlob>& blobs, int total, const BackupProgressCallback& progress)
        : m_contents(contents)
        , m_vaultKey(vaultKey)
        , m_staging(staging)
        , m_blobs(blobs)
        , m_total(total)
        , m_progress(progress)
    {
    }
    ~StagingSink() override { secureWipe(m_manifest); }

    void begin(const QString& name, quint64 size) override
    {
        m_name = name;
        m_isManifest = name == BackupManifest::manifestEntryName;
        m_hash.reset();
        m_count = 0;
        m_writer.reset();
        secureWipe(m_manifest);
        if (m_isManifest) {
            // Reserving the full size keeps append from regrowing the buffer, which would free
            // older copies of the plaintext unwiped.
            m_manifest.reserve(static_cast<qsizetype>(size));
            return;
        }
        // An entry refused whatever its data is only hashed: the rules raise its failure once it
        // verified, as for any other entry.
        if (const auto place = m_contents.placeOf(name))
            m_writer.emplace(m_staging.stagedURL(place->contentType, place->fileName), m_vaultKey);
    }
    void append(QByteArrayView plaintext) override
    {
        if (m_isManifest) {
            m_manifest.append(plaintext);
            return;
        }
        // Hash and count are taken from the plaintext, as the staged bytes are sealed anew under
        // the vault key and would not match.
        m_hash.addData(plaintext);
        m_count += plaintext.size();
        if (m_writer)
            m_writer->append(plaintext);
    }
    void accept() override
    {
        if (m_isManifest) {
            // Wipes the buffer on return and also when acceptManifest throws.
            const auto wipe = qScopeGuard([&] { secureWipe(m_manifest); });
            m_contents.acceptManifest(m_manifest);
            return;
        }
        try {
            // The rules come before complete, so a file they refuse never gets its staged name.
            const ArchiveContents::FileEntry entry = m_contents.acceptFile(m_name, m_count, m_hash.resultView());
            m_writer->complete();
            m_blobs.append({ entry.entryName, entry.contentType, entry.fileName, entry.ownerID, m_writer->target() });
            m_writer.reset();
        } catch (...) {
            // Destroying the writer removes its hidden file if it was not yet renamed.
            m_writer.reset();
            throw;
        }
        if (m_progress)
            m_progress({ BackupProgress::Phase::restoring, static_cast<int>(m_blobs.size()), m_total });
    }
    void discard() noexcept override
    {
        secureWipe(m_manifest);
        m_writer.reset();
    }

private:
    ArchiveContents& m_contents;
    const SymmetricKey& m_vaultKey;
    const BackupStaging& m_staging;
    QList<StagedBlob>& m_blobs;
    int m_total;
    const BackupProgressCallback& m_progress;
    QString m_name;
    bool m_isManifest = false;
    QByteArray m_manifest;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_count = 0;
    // Empty between entries, for the manifest, and for an entry that has no place.
    std::optional<StagedFileWriter> m_writer;
};

} // namespace archivestage
} // namespace

using namespace archivestage;

StagedRestore stageArchive(const QString& path, const QString& password, const SymmetricKey& vaultKey,
                           const BackupStaging& staging, const BackupProgressCallback& progress)
{
    // The header is read on its own first, because the key cannot be derived without its salt and
    // iteration count.
    const BackupArchive::Header header = BackupArchive::readPreamble(path).header;
    const SymmetricKey key = BackupCrypto::deriveKey(password, header.salt, static_cast<quint32>(header.kdfIterations));
    ArchiveContents contents(header.formatVersion);
    StagedRestore restore;
    {
        // Progress counts files only, so the manifest's entry is taken off: a header count of 5
        // gives a total of 4.
        StagingSink sink(contents, vaultKey, staging, restore.blobs, static_cast<int>(header.entryCount - 1), progress);
        BackupArchive::read(path, key, sink);
    }
    contents.finish();
    restore.manifest = contents.manifest();
    StagedAudioLists lists = stageAudioMetadata(restore.manifest, staging, vaultKey);
    restore.audioMetadata = std::move(lists.audioMetadata);
    restore.audioAdditionCount = lists.audioAdditionCount;
    return restore;
}

QFuture<void> stage(const QString& path, const QString& password, VaultKeySlot::KeyPointer vaultKey,
                    BackupStaging staging, BackupProgressCallback progress, StageDone done)
{
    // Thrown straight to the caller before any work starts, so `done` is not called in this case.
    if (!vaultKey)
        throw BackupServiceError(BackupServiceError::vaultLocked);
    // Lives until the staging has ended, so that `done` runs even when the caller has gone.
    auto* runner = new QObject;
    // The worker gets a deep copy of the password. Wiping a QString that shares its buffer would
    // detach first and clear only the new copy.
    return WorkerTask::run(
        runner,
        [path, password = QString(password.constData(), password.size()), key = std::move(vaultKey),
         staging = std::move(staging), progress = std::move(progress)]() mutable {
            // Runs whether staging returns or throws, so the key reference and the password copy
            // do not outlast the work.
            const auto release = qScopeGuard([&] {
                key.reset();
                secureWipe(password);
            });
            return stageArchive(path, password, *key, staging, progress);
        },
        [runner, done = std::move(done)](WorkerOutcome<StagedRestore> outcome) {
            // Deferred, because this callback still runs on the runner's behalf; the object goes
            // once the event loop is reached again.
            runner->deleteLater();
            if (done)
                done(std::move(outcome));
        });
}

} // namespace BackupService
