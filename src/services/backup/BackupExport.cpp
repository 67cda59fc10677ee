/*
 * Builds an encrypted backup archive from the vault and proves it readable before handing it over.
 * The files are read twice: a first pass hashes them into the inventory stored in the manifest,
 * and a second pass feeds the archive and must give the same lengths and hashes. The finished
 * archive is then opened again with a key derived afresh from the password, and its entries are
 * checked against that inventory. exportArchive runs these steps on a worker and passes the
 * temporary file to `done`; a failure while writing or checking deletes it.
 */
#include "common/Clock.h"
#include "common/Error.h"
#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "common/UnfinishedFile.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupOperationGate.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/VaultFileStream.h"
#include "services/backup/restore/BackupStaging.h"
#include "vault/crypto/Sha256.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace BackupService {

// Named, as the folder's files are compiled together.
namespace {
namespace archiveexport {

// Goes into the header of each new archive. verifyArchive takes the count from there, so a new
// value here does not break its derivation.
constexpr quint32 exportIterations = 210000;
constexpr qsizetype hashChunkSize = 1 << 20;

struct Digest
{
    qint64 byteCount = 0;
    QByteArray sha256;
};

// Reads a stream to its end (so that its seal is checked) and hashes what it gave.
Digest digestOf(BackupArchive::EntrySource& source)
{
    // One byte more than the stream holds, capped at 1 MiB plus one: 10 bytes get a buffer of 11,
    // 5 MiB get 1048577. An empty stream still gets one byte, so a read of 0 means the end and not
    // a lack of room.
    QByteArray chunk(static_cast<qsizetype>(std::min<quint64>(source.size(), hashChunkSize)) + 1, Qt::Uninitialized);
    // The buffer holds decrypted vault data, so it is wiped even when a read throws.
    const ScopedWipe wipeChunk([&] { secureWipe(chunk); });
    Sha256 hash;
    Digest digest;
    while (const qsizetype got = source.read(chunk.data(), chunk.size())) {
        hash.addData(QByteArrayView(chunk.constData(), got));
        digest.byteCount += got;
    }
    digest.sha256 = hash.result();
    return digest;
}

// The second reading of a vault file, as the archive takes it: it must give exactly what the
// inventory recorded, which is known only once the last byte went by.
class RereadSource : public BackupArchive::EntrySource
{
public:
    RereadSource(const BlobSource& source, const BackupManifest::InventoryEntry& recorded, const SymmetricKey& key)
        : m_stream(source, key)
        , m_recorded(recorded)
        , m_description(source.itemDescription)
    {
        // A different length is caught before the first byte is handed out. A change that keeps
        // the length shows only at the end of read().
        if (m_stream.size() != static_cast<quint64>(recorded.byteCount))
            changed();
    }
    quint64 size() const override { return m_stream.size(); }
    qsizetype read(char* buffer, qsizetype capacity) override
    {
        // The bytes go to the caller before they are checked as a whole. At the end of the stream
        // a mismatch throws instead of returning 0, so the writer cannot take the entry for
        // complete.
        const qsizetype got = m_stream.read(buffer, capacity);
        if (got > 0) {
            m_hash.addData(QByteArrayView(buffer, got));
            m_count += got;
        } else if (m_count != m_recorded.byteCount || m_hash.result() != m_recorded.sha256) {
            changed();
        }
        return got;
    }

private:
    [[noreturn]] void changed() const
    {
        throw BackupServiceError(BackupServiceError::sourceChangedDuringBackup, m_description);
    }

    VaultFileStream m_stream;
    // A reference into the caller's inventory list, which must outlive this source and not grow
    // meanwhile. writeVerifiedArchive completes the list before writing starts.
    const BackupManifest::InventoryEntry& m_recorded;
    QString m_description;
    Sha256 m_hash;
    qint64 m_count = 0;
};

// Entry 0 is the manifest; entry i the i-th vault file, read a second time.
BackupArchive::Entry archiveEntry(qint64 index, const QByteArray& manifestBytes, const QList<BlobSource>& sources,
                                  const QList<BackupManifest::InventoryEntry>& inventory, const SymmetricKey& vaultKey,
                                  const BackupProgressCallback& progress)
{
    if (index <= 0)
        return { BackupManifest::manifestEntryName, BackupArchive::bytesSource(manifestBytes) };
    // With three vault files the indexes run from 0 to 3, and index 3 takes sources.at(2). Both
    // lists must have the same order, since the position alone pairs a file with its record.
    const auto position = static_cast<qsizetype>(index - 1);
    const BlobSource& source = sources.at(position);
    auto data = std::make_unique<RereadSource>(source, inventory.at(position), vaultKey);
    // Reported before the entry's bytes are read, so 3 of 3 here means that the last file has
    // begun. The other two phases report a file once it is done.
    if (progress)
        progress({ BackupProgress::Phase::encrypting, static_cast<int>(index), static_cast<int>(sources.size()) });
    return { source.entryName, std::move(data) };
}

// The state of one read-back.
struct ExportVerification
{
    Digest manifest;
    // Rows not seen yet.
    QHash<QString, BackupManifest::InventoryEntry> remaining;
    bool manifestSeen = false;
    int verifiedCount = 0;
    int total = 0;
};

// Takes one authenticated entry and strikes it off the expected ones. What is still in `remaining`
// after the read is missing from the archive.
void verifyEntry(ExportVerification& state, const QString& name, const Digest& digest,
                 const BackupProgressCallback& progress)
{
    if (name == BackupManifest::manifestEntryName) {
        // Only a second manifest is reported as a duplicate. A repeated vault file finds its row
        // already gone and ends as unexpectedEntry.
        if (state.manifestSeen)
            throw BackupServiceError(BackupServiceError::duplicateEntry, name);
        if (digest.byteCount != state.manifest.byteCount || digest.sha256 != state.manifest.sha256)
            throw BackupServiceError(BackupServiceError::contentMismatch, name);
        state.manifestSeen = true;
        return;
    }
    const auto row = state.remaining.constFind(name);
    if (row == state.remaining.cend())
        throw BackupServiceError(BackupServiceError::unexpectedEntry, name);
    // Compared before the erase, which invalidates `row`.
    const bool matches = digest.byteCount == row->byteCount && digest.sha256 == row->sha256;
    state.remaining.erase(row);
    if (!matches)
        throw BackupServiceError(BackupServiceError::contentMismatch, name);
    ++state.verifiedCount;
    if (progress)
        progress({ BackupProgress::Phase::verifying, state.verifiedCount, state.total });
}

// Hashes each entry as the reader opens it; an entry counts only once its tag checked out.
class DigestSink : public BackupArchive::EntrySink
{
public:
    using Accepted = std::function<void(const QString& name, const Digest& digest)>;
    explicit DigestSink(Accepted accepted)
        : m_accepted(std::move(accepted))
    {
    }
    void begin(const QString& name, quint64) override
    {
        m_name = name;
        m_hash.reset();
        m_count = 0;
    }
    void append(QByteArrayView plaintext) override
    {
        // These bytes are not authenticated yet. Only the running hash and count take them in, and
        // neither leaves the sink before accept().
        m_hash.addData(plaintext);
        m_count += plaintext.size();
    }
    void accept() override { m_accepted(m_name, { m_count, m_hash.result() }); }
    void discard() noexcept override
    {
        m_hash.reset();
        m_count = 0;
    }

private:
    Accepted m_accepted;
    QString m_name;
    Sha256 m_hash;
    qint64 m_count = 0;
};

// The result of unlink is ignored on purpose: this also runs while another error is being handled,
// and that error is the one to report.
void removeQuietly(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

} // namespace archiveexport
} // namespace

using namespace archiveexport;

// Groups and albums count as well, so a vault holding nothing but an empty group can still be
// exported.
int exportItemCount(const BackupManifest& m)
{
    return static_cast<int>(m.itemCount() + m.passwordGroups.size() + m.noteGroups.size() + m.documentGroups.size()
                            + m.photoAlbums.size() + m.audioGroups.size());
}

QString offeredArchiveName(Timestamp now)
{
    // The day is taken in UTC: at 23:30 in a zone five hours behind, the name already bears the
    // next day.
    return temporaryArchivePrefix + now.toDateTime().toUTC().date().toString(Qt::ISODate)
        + QStringLiteral(".moravelle");
}

// Goes by name alone and cannot tell an abandoned archive from one being written, or from a saved
// one under its offered name. Run it only on the temporary folder, and not during an export.
void removeStaleTemporaryFiles(const QString& folder)
{
    // Hidden and System widen the listing; without System, a symbolic link whose target is gone
    // would be passed over.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const bool archive = (name.startsWith(temporaryArchivePrefix) || name.startsWith(linkArchivePrefix))
            && name.endsWith(QLatin1String(".moravelle"));
        const bool staging = name.startsWith(BackupStaging::folderPrefix);
        if (!archive && !staging)
            continue;
        // Links are tested first because isFile() and isDir() follow them. A link named like a
        // staging folder is removed itself, and its target stays untouched.
        if (entry.isSymLink() || (archive && entry.isFile()))
            QFile::remove(entry.filePath());
        else if (staging && entry.isDir())
            BackupStaging{ entry.filePath() }.remove();
    }
    UnfinishedFile::removeLeftovers(folder);
}

// The file exists, empty, when this returns, which keeps the name taken. The caller owns it and
// must delete it if the export fails.
QString temporaryArchiveURL()
{
    const QString folder = AppPaths::tmpDir();
    // mkstemps writes the chosen characters over XXXXXX in this buffer, so the name is decoded
    // from it only afterwards. The suffix length, 10 for ".moravelle", tells it where the X's end.
    QByteArray name = QFile::encodeName(folder + u'/' + temporaryArchivePrefix + QStringLiteral("XXXXXX.moravelle"));
    // mkstemps creates the file 0600 under a name no other file has.
    const int fd = ::mkstemps(name.data(), static_cast<int>(qstrlen(".moravelle")));
    if (fd < 0)
        throw SystemError(QStringLiteral("create a file in"), folder, errno);
    ::close(fd);
    return QFile::decodeName(name);
}

QString appVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

void writeVerifiedArchive(BackupManifest manifest, const QList<BlobSource>& sources, const SymmetricKey& vaultKey,
                          const QString& password, const QString& path, const QString& appVersion,
                          const BackupProgressCallback& progress)
{
    // Covers the first reading too: the file at `path` was created before this call, so a failure
    // before anything is written must also remove it.
    try {
        const auto total = static_cast<int>(sources.size());
        QList<BackupManifest::InventoryEntry> inventory;
        inventory.reserve(sources.size());
        for (const BlobSource& source : sources) {
            VaultFileStream stream(source, vaultKey);
            Digest digest = digestOf(stream);
            inventory.append(
                { source.entryName, digest.byteCount, std::move(digest.sha256), source.contentType, source.ownerID });
            if (progress)
                progress({ BackupProgress::Phase::inspecting, static_cast<int>(inventory.size()), total });
        }
        // The manifest gets its own copy because the local list is still needed for the second
        // reading and the verification. It must be set before toJson(), or the archive would carry
        // no record of its files.
        manifest.inventory = inventory;
        QByteArray manifestBytes = manifest.toJson();
        // Set up outside the inner block, so the bytes last until verifyArchive has compared them
        // and are wiped on every way out.
        const ScopedWipe wipeManifest([&] { secureWipe(manifestBytes); });

        BackupArchive::Header header;
        header.formatVersion = 2;
        header.createdAt = Clock::now();
        header.appVersion = appVersion;
        header.kdfIterations = exportIterations;
        // A fresh salt for each archive gives two exports under the same password different keys.
        header.salt = BackupCrypto::randomBytes();
        // The manifest is the extra entry: two vault files make 3. verifyArchive subtracts it
        // again.
        header.entryCount = sources.size() + 1;
        {
            // The inner block ends this key's life before verification, which derives its own from
            // the file.
            const SymmetricKey archiveKey = BackupCrypto::deriveKey(password, header.salt, exportIterations);
            BackupArchive::write(path, header, archiveKey, [&](qint64 index) {
                return archiveEntry(index, manifestBytes, sources, inventory, vaultKey, progress);
            });
        }
        verifyArchive(path, password, manifestBytes, inventory, progress);
    } catch (...) {
        removeQuietly(path);
        throw;
    }
}

void verifyArchive(const QString& path, const QString& password, const QByteArray& manifestBytes,
                   const QList<BackupManifest::InventoryEntry>& inventory, const BackupProgressCallback& progress)
{
    const BackupArchive::Preamble preamble = BackupArchive::readPreamble(path);
    // Nothing from the writing is reused: a key that only the writer had would prove nothing.
    const SymmetricKey key
        = BackupCrypto::deriveKey(password, preamble.header.salt, static_cast<quint32>(preamble.header.kdfIterations));
    // A wrong count is refused before any entry is decrypted.
    if (inventory.size() != preamble.header.entryCount - 1)
        throw BackupServiceError(BackupServiceError::verificationFailed,
                                 BackupServiceError::entryCountMismatchReason());

    ExportVerification state;
    state.manifest = { manifestBytes.size(), Sha256::hash(manifestBytes) };
    for (const auto& row : inventory)
        state.remaining.insert(row.name, row);
    state.total = static_cast<int>(inventory.size());
    DigestSink sink([&](const QString& name, const Digest& digest) { verifyEntry(state, name, digest, progress); });
    // Drives the sink through each entry, and verifyEntry throws at the first one that is wrong.
    // Missing entries can be known only after the last, hence the checks below.
    BackupArchive::read(path, key, sink);

    if (!state.manifestSeen)
        throw BackupServiceError(BackupServiceError::missingEntry, BackupManifest::manifestEntryName);
    if (!state.remaining.isEmpty()) {
        QStringList names = state.remaining.keys();
        // A hash has no stable order; sorting makes the same damage always name the same entry.
        std::sort(names.begin(), names.end());
        throw BackupServiceError(BackupServiceError::missingEntry, names.first());
    }
}

QFuture<void> exportArchive(const QString& password, ModelContext& context, BackupProgressCallback progress,
                            ExportDone done, std::optional<LinkItemSelection> selection)
{
    // The one key the whole export uses, even when the vault locks meanwhile; released (and, once
    // the slot let go of it too, wiped) when the worker ends.
    VaultKeySlot::KeyPointer key = currentVaultKey.load();
    // Thrown straight to the caller. Errors on the worker reach `done` through the outcome
    // instead.
    if (!key)
        throw BackupServiceError(BackupServiceError::vaultLocked);
    // Taken before the worker starts and moved into the completion handler, so it is held for the
    // whole run.
    BackupOperationGate::Ticket ticket = BackupOperationGate::enter();
    const QString offeredName = offeredArchiveName(Clock::now());

    // Lives until the export has ended, so that `done` runs, and a file gets an owner, even when
    // the caller has gone meanwhile.
    auto* runner = new QObject;
    // The worker gets its own values, including the store's path, and does not touch `context`.
    return WorkerTask::run(
        runner,
        [storeFile = context.storeFile(), key = std::move(key), password = QString(password),
         appVersion = appVersionString(), progress = std::move(progress), offeredName,
         selection = std::move(selection)]() mutable {
            // Declared first in the worker, so it runs last, after the final use of *key, and also
            // when a step throws.
            const auto release = qScopeGuard([&] {
                key.reset();
                secureWipe(password);
            });
            BackupManifest manifest = makeManifest(storeFile, *key);
            // Filtering comes before blobSources(), so the files are gathered from the selected
            // items only.
            if (selection)
                manifest = manifest.filtered(*selection);
            const QList<BlobSource> sources = blobSources(manifest);
            // Counted before the manifest is moved away below. The check for zero also precedes
            // the temporary file, so an empty export leaves nothing to clean up.
            const int itemCount = exportItemCount(manifest);
            if (itemCount == 0)
                throw BackupServiceError(BackupServiceError::nothingToBackUp);
            const QString path = temporaryArchiveURL();
            writeVerifiedArchive(std::move(manifest), sources, *key, password, path, appVersion, progress);
            return ExportResult { path, itemCount, static_cast<int>(sources.size()), offeredName };
        },
        [runner, ticket = std::move(ticket), done = std::move(done)](WorkerOutcome<ExportResult> outcome) mutable {
            runner->deleteLater();
            // Released before `done`, which may start the next operation.
            ticket.reset();
            // Ownership of the archive passes to `done`. Without one nobody would ever remove the
            // file, so it is deleted here; after a failure writeVerifiedArchive has already done
            // so.
            if (done)
                done(std::move(outcome));
            else if (!outcome.failed())
                removeQuietly(outcome.value().url);
        });
}

} // namespace BackupService
