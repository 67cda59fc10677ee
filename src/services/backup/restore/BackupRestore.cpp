#include "services/backup/restore/BackupRestore.h"

#include "common/Error.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/AudioListMerge.h"
#include "vault/crypto/Sha256.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QScopeGuard>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupService {

// Named, as the folder's files are compiled together.
namespace {
namespace archiverestore {

[[noreturn]] void fail(BackupServiceError::Code code, const QString& name)
{
    throw BackupServiceError(code, name);
}

QString smallest(QStringList names)
{
    return *std::min_element(names.cbegin(), names.cend());
}

// A document or photo named twice is refused, with its id: the merge takes the first and skips
// the other, whose files would stay in the vault without a record.
template<typename Records> void refuseRepeatedIDs(const Records& records)
{
    QSet<QUuid> seen;
    for (const auto& record : records) {
        if (seen.contains(record.id))
            fail(BackupServiceError::duplicateEntry, UuidText::format(record.id));
        seen.insert(record.id);
    }
}

// What an archive's entries are held to while it is read, by the check and by the restore alike,
// so that an archive the check passes is one a restore takes: the manifest comes first and once;
// it names each document and photo once; every inventory row and entry name parses; in version 2
// the inventory names exactly the files the records imply; every file entry is implied, comes
// once, and matches its row in size, digest, owner and kind. Every failure is a
// BackupServiceError naming the entry (or the record named twice), or
// BackupArchiveError(corruptArchive) for a manifest that does not decode or comes late.
class ArchiveContents
{
public:
    explicit ArchiveContents(qint64 formatVersion);

    // One file entry as the records place it.
    struct FileEntry
    {
        QString entryName;
        BackupManifest::ContentType contentType = BackupManifest::ContentType::document;
        // The vault file's base name.
        QString fileName;
        // The owner id the records give, as they give it.
        QString ownerID;
    };

    // The entry "manifest.json", whole and verified.
    void acceptManifest(QByteArrayView bytes);
    bool hasManifest() const { return m_manifest.has_value(); }
    // Only once hasManifest().
    const BackupManifest& manifest() const { return *m_manifest; }

    // Where the entry of that name would go if its data turns out right; nullopt when it will be
    // refused whatever its data. Changes nothing, so a reader can choose where to put data that
    // is not verified yet.
    std::optional<FileEntry> placeOf(const QString& name) const;
    // A file entry whose data was verified, by its length and SHA-256; counts it as seen.
    FileEntry acceptFile(const QString& name, qint64 byteCount, QByteArrayView sha256);
    int fileCount() const { return static_cast<int>(m_seen.size()); }

    // After the last entry: missingEntry for the manifest, else for the smallest name the records
    // imply or the inventory lists that no entry brought.
    void finish() const;

private:
    qint64 m_formatVersion;
    std::optional<BackupManifest> m_manifest;
    QHash<QString, QString> m_implied;
    QHash<QString, BackupManifest::InventoryEntry> m_inventory;
    QSet<QString> m_seen;
};

ArchiveContents::ArchiveContents(qint64 formatVersion)
    : m_formatVersion(formatVersion)
{
}

void ArchiveContents::acceptManifest(QByteArrayView bytes)
{
    if (m_manifest)
        fail(BackupServiceError::duplicateEntry, BackupManifest::manifestEntryName);
    BackupManifest manifest;
    try {
        manifest = BackupManifest::fromJson(bytes);
    } catch (const Json::JsonError&) {
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    }
    QHash<QString, QString> implied = expectedEntries(manifest);
    refuseRepeatedIDs(manifest.documents);
    refuseRepeatedIDs(manifest.photos);
    QHash<QString, BackupManifest::InventoryEntry> inventory;
    for (const auto& row : manifest.inventory) {
        if (!BackupManifest::parseEntryName(row.name))
            fail(BackupServiceError::unsafeEntryName, row.name);
        if (inventory.contains(row.name))
            fail(BackupServiceError::duplicateEntry, row.name);
        inventory.insert(row.name, row);
    }
    if (m_formatVersion >= 2) {
        QStringList unlisted;
        for (auto it = implied.cbegin(); it != implied.cend(); ++it)
            if (!inventory.contains(it.key()))
                unlisted.append(it.key());
        if (!unlisted.isEmpty())
            fail(BackupServiceError::missingEntry, smallest(unlisted));
        QStringList unimplied;
        for (auto it = inventory.cbegin(); it != inventory.cend(); ++it)
            if (!implied.contains(it.key()))
                unimplied.append(it.key());
        if (!unimplied.isEmpty())
            fail(BackupServiceError::unexpectedEntry, smallest(unimplied));
    }
    m_manifest = std::move(manifest);
    m_implied = std::move(implied);
    m_inventory = std::move(inventory);
}

std::optional<ArchiveContents::FileEntry> ArchiveContents::placeOf(const QString& name) const
{
    if (!m_manifest || m_seen.contains(name))
        return std::nullopt;
    const auto parsed = BackupManifest::parseEntryName(name);
    const auto owner = m_implied.constFind(name);
    if (!parsed || owner == m_implied.cend())
        return std::nullopt;
    return FileEntry { name, parsed->first, parsed->second, owner.value() };
}

ArchiveContents::FileEntry ArchiveContents::acceptFile(const QString& name, qint64 byteCount, QByteArrayView sha256)
{
    if (!m_manifest)
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    const auto parsed = BackupManifest::parseEntryName(name);
    if (!parsed)
        fail(BackupServiceError::unsafeEntryName, name);
    if (m_seen.contains(name))
        fail(BackupServiceError::duplicateEntry, name);
    m_seen.insert(name);
    const auto owner = m_implied.constFind(name);
    if (owner == m_implied.cend())
        fail(BackupServiceError::unexpectedEntry, name);
    const auto row = m_inventory.constFind(name);
    if (row != m_inventory.cend()) {
        if (byteCount != row->byteCount || sha256 != row->sha256 || row->ownerID != owner.value()
            || row->contentType != parsed->first)
            fail(BackupServiceError::contentMismatch, name);
    } else if (m_formatVersion >= 2) {
        fail(BackupServiceError::unexpectedEntry, name);
    }
    return { name, parsed->first, parsed->second, owner.value() };
}

void ArchiveContents::finish() const
{
    if (!m_manifest)
        fail(BackupServiceError::missingEntry, BackupManifest::manifestEntryName);
    QStringList missing;
    for (auto it = m_implied.cbegin(); it != m_implied.cend(); ++it)
        if (!m_seen.contains(it.key()))
            missing.append(it.key());
    for (auto it = m_inventory.cbegin(); it != m_inventory.cend(); ++it)
        if (!m_seen.contains(it.key()))
            missing.append(it.key());
    if (!missing.isEmpty())
        fail(BackupServiceError::missingEntry, smallest(missing));
}

// Holds the manifest whole and hashes every file as it streams, handing each verified entry to the
// contents' rules. A file's bytes go nowhere else here, so that the check keeps no plaintext; the
// restore's sink also seals them into a staged file.
class ArchiveSink : public BackupArchive::EntrySink
{
public:
    ArchiveSink(ArchiveContents& contents, BackupProgress::Phase phase, int total,
                const BackupProgressCallback& progress)
        : m_contents(contents)
        , m_phase(phase)
        , m_total(total)
        , m_progress(progress)
    {
    }
    ~ArchiveSink() override { secureWipe(m_manifest); }

    void begin(const QString& name, quint64 size) final
    {
        m_name = name;
        m_isManifest = name == BackupManifest::manifestEntryName;
        m_hash.reset();
        m_count = 0;
        secureWipe(m_manifest);
        if (m_isManifest)
            m_manifest.reserve(static_cast<qsizetype>(size));
        else
            beginFile(name);
    }
    void append(QByteArrayView plaintext) final
    {
        if (m_isManifest) {
            m_manifest.append(plaintext);
            return;
        }
        m_hash.addData(plaintext);
        m_count += plaintext.size();
        appendFile(plaintext);
    }
    void accept() final
    {
        if (m_isManifest) {
            const auto wipe = qScopeGuard([&] { secureWipe(m_manifest); });
            m_contents.acceptManifest(m_manifest);
            return;
        }
        try {
            acceptFile(m_contents.acceptFile(m_name, m_count, m_hash.result()));
        } catch (...) {
            discardFile();
            throw;
        }
        if (m_progress)
            m_progress({ m_phase, m_contents.fileCount(), m_total });
    }
    void discard() noexcept final
    {
        secureWipe(m_manifest);
        m_hash.reset();
        m_count = 0;
        discardFile();
    }

protected:
    virtual void beginFile(const QString& /*name*/) { }
    virtual void appendFile(QByteArrayView /*plaintext*/) { }
    virtual void acceptFile(const ArchiveContents::FileEntry& /*entry*/) { }
    virtual void discardFile() noexcept { }

    ArchiveContents& m_contents;

private:
    BackupProgress::Phase m_phase;
    int m_total;
    const BackupProgressCallback& m_progress;
    QString m_name;
    bool m_isManifest = false;
    QByteArray m_manifest;
    Sha256 m_hash;
    qint64 m_count = 0;
};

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
        m_temporary = QFile::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName()) + ".XXXXXX";
        m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            m_temporary.clear();
            throw SystemError(QStringLiteral("create a file in"), info.absolutePath(), error);
        }
        try {
            writeAll(m_sealer.nonce());
        } catch (...) {
            abandon();
            throw;
        }
    }
    ~StagedFileWriter() { abandon(); }
    StagedFileWriter(const StagedFileWriter&) = delete;
    StagedFileWriter& operator=(const StagedFileWriter&) = delete;

    void append(QByteArrayView plaintext)
    {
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
        m_fd = -1;
        if (::close(fd) != 0)
            fail();
        if (::rename(m_temporary.constData(), QFile::encodeName(m_target).constData()) != 0)
            fail();
        m_temporary.clear();
    }

    // Removes the partial file; never fails.
    const QString& target() const { return m_target; }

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
    [[noreturn]] void fail() const { throw SystemError(QStringLiteral("write"), m_target, errno); }

    void writeAll(QByteArrayView data)
    {
        const char* p = data.data();
        qsizetype left = data.size();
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

// Seals each file entry into its staged file as it streams; the file keeps its final name only
// once the entry verified.
class StagingSink : public ArchiveSink
{
public:
    StagingSink(ArchiveContents& contents, const SymmetricKey& vaultKey, const BackupStaging& staging,
                QList<StagedBlob>& blobs, int total, const BackupProgressCallback& progress)
        : ArchiveSink(contents, BackupProgress::Phase::restoring, total, progress)
        , m_vaultKey(vaultKey)
        , m_staging(staging)
        , m_blobs(blobs)
    {
    }

private:
    void beginFile(const QString& name) override
    {
        m_writer.reset();
        // An entry refused whatever its data is only hashed: the rules raise its failure once it
        // verified, as for any other entry.
        if (const auto place = m_contents.placeOf(name))
            m_writer.emplace(m_staging.stagedURL(place->contentType, place->fileName), m_vaultKey);
    }
    void appendFile(QByteArrayView plaintext) override
    {
        if (m_writer)
            m_writer->append(plaintext);
    }
    void acceptFile(const ArchiveContents::FileEntry& entry) override
    {
        m_writer->complete();
        m_blobs.append({ entry.entryName, entry.contentType, entry.fileName, entry.ownerID, m_writer->target() });
        m_writer.reset();
    }
    void discardFile() noexcept override { m_writer.reset(); }

    const SymmetricKey& m_vaultKey;
    const BackupStaging& m_staging;
    QList<StagedBlob>& m_blobs;
    std::optional<StagedFileWriter> m_writer;
};

} // namespace archiverestore
} // namespace

using namespace archiverestore;

CheckResult checkArchive(const QString& path, const QString& password, const BackupProgressCallback& progress)
{
    const BackupArchive::Header header = BackupArchive::readPreamble(path).header;
    const SymmetricKey key = BackupCrypto::deriveKey(password, header.salt, static_cast<quint32>(header.kdfIterations));
    ArchiveContents contents(header.formatVersion);
    ArchiveSink sink(contents, BackupProgress::Phase::verifying, static_cast<int>(header.entryCount - 1), progress);
    BackupArchive::read(path, key, sink);
    contents.finish();
    return { header.createdAt, header.appVersion, exportItemCount(contents.manifest()), contents.fileCount() };
}

QFuture<void> check(const QString& path, const QString& password, BackupProgressCallback progress, CheckDone done)
{
    // Lives until the check has ended, so that `done` runs even when the caller has gone.
    auto* runner = new QObject;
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

StagedRestore stageArchive(const QString& path, const QString& password, const SymmetricKey& vaultKey,
                           const BackupStaging& staging, const BackupProgressCallback& progress,
                           const ArchiveArrival* arrival)
{
    const BackupArchive::Header header = BackupArchive::readPreamble(path, arrival).header;
    const SymmetricKey key = BackupCrypto::deriveKey(password, header.salt, static_cast<quint32>(header.kdfIterations));
    ArchiveContents contents(header.formatVersion);
    StagedRestore restore;
    {
        StagingSink sink(contents, vaultKey, staging, restore.blobs, static_cast<int>(header.entryCount - 1), progress);
        BackupArchive::read(path, key, sink, arrival);
    }
    contents.finish();
    restore.manifest = contents.manifest();
    StagedAudioLists lists = stageAudioMetadata(restore.manifest, staging, vaultKey);
    restore.audioMetadata = std::move(lists.audioMetadata);
    restore.audioAdditionCount = lists.audioAdditionCount;
    restore.keyFingerprint = stagingKeyFingerprint(vaultKey);
    return restore;
}

QFuture<void> stage(const QString& path, const QString& password, VaultKeySlot::KeyPointer vaultKey,
                    BackupStaging staging, BackupProgressCallback progress, StageDone done)
{
    if (!vaultKey)
        throw BackupServiceError(BackupServiceError::vaultLocked);
    // Lives until the staging has ended, so that `done` runs even when the caller has gone.
    auto* runner = new QObject;
    return WorkerTask::run(
        runner,
        [path, password = QString(password.constData(), password.size()), key = std::move(vaultKey),
         staging = std::move(staging), progress = std::move(progress)]() mutable {
            const auto release = qScopeGuard([&] {
                key.reset();
                secureWipe(password);
            });
            return stageArchive(path, password, *key, staging, progress);
        },
        [runner, done = std::move(done)](WorkerOutcome<StagedRestore> outcome) {
            runner->deleteLater();
            if (done)
                done(std::move(outcome));
        });
}

} // namespace BackupService
