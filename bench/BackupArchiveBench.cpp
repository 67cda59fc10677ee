// Writing and reading a backup archive of about 1 GB of vault files (photos of 2 to 5 MB with their
// thumbnails, document pages of 0.3 to 1.2 MB, and the manifest first) through the real writer and
// reader, the files read from the vault folder and opened under the vault key as an export reads
// them. Beside it, in the same run and interleaved with it: raw AES-256-GCM sealing of the same
// entry sizes in the archive's chunk size, and a plain write of the same amount to the same folder
// ended by fsync. Every measurement runs in a process of its own, which also reports its peak
// resident memory; the archive is written and read at 100 MB as well, to show that memory does
// not grow with the archive.
//
//   moravelle_bench_backup_archive [REPETITIONS]      (3 when not given)
//
// The files lie in a temporary folder beside this program, on the build's disk rather than in
// memory, and are removed at the end. The page cache is left as it is: the vault files were just
// written and the archive is read right after it was written, as an export's read-back reads it.
#include "BackupBench.h"
#include "IsolatedBench.h"
#include "common/UuidText.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupManifest.h"
#include "services/backup/BackupService.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace BackupBench;

namespace {

// One archive's worth of the vault: the manifest, whose inventory names the vault files in
// archive order, and the size of each entry.
struct Contents
{
    QByteArray manifestFile;
    quint64 plainBytes = 0;
    std::vector<quint64> entrySizes;
};

// Removes what the last measurement wrote and has the file system finish its work (the discards
// of the freed blocks too, where the disk is mounted to issue them), so that the next measurement
// pays only for its own.
void settleWrites()
{
    QFile::remove(archivePath());
    QFile::remove(plainPath());
    syncFileSystem(folder());
}

const SymmetricKey& vaultKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

const SymmetricKey& archiveKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

Contents contentsOf(const QByteArray& manifestFile)
{
    Contents made;
    made.manifestFile = manifestFile;
    made.entrySizes.push_back(static_cast<quint64>(manifestFile.size()));
    for (const auto& row : BackupManifest::fromJson(manifestFile).inventory)
        made.entrySizes.push_back(static_cast<quint64>(row.byteCount));
    for (const quint64 size : made.entrySizes)
        made.plainBytes += size;
    return made;
}

// Writes the vault files once and returns the manifests of the small archive (the first files, up
// to 100 MB) and of the large one (all of them, 1 GB).
std::pair<QByteArray, QByteArray> makeVault()
{
    std::mt19937_64 random(20261217);
    const auto created = [](qint64 i) { return Timestamp::fromReferenceSeconds(7.3e8 + double(i) * 3600); };
    ensurePhotoDirectory();
    BackupManifest manifest;
    // The records without files that a vault of this size holds too.
    for (int i = 0; i < 800; ++i) {
        BackupManifest::Password password;
        password.id = QUuid::createUuid();
        password.service = QStringLiteral("Service %1").arg(i);
        password.username = QStringLiteral("user%1@example.com").arg(i);
        password.password = QStringLiteral("Pa55-word-%1").arg(i);
        password.createdAt = created(i);
        password.order = i;
        manifest.passwords.append(password);
    }
    for (int i = 0; i < 200; ++i) {
        BackupManifest::Note note;
        note.id = QUuid::createUuid();
        note.info = QStringLiteral("Note %1").arg(i);
        note.note = QString(400, QLatin1Char('n'));
        note.createdAt = created(i);
        note.order = i;
        manifest.notes.append(note);
    }

    std::optional<QByteArray> small;
    quint64 total = 0;
    for (qint64 order = 0; total < 1000 * megabyte; ++order) {
        if (!small && total >= 100 * megabyte)
            small = manifest.toJson();
        const ScanFiles files = nextScanFiles(random);
        total += files.total();
        BackupManifest::Photo photo;
        photo.id = QUuid::createUuid();
        photo.name = QStringLiteral("IMG_%1").arg(order);
        photo.imageFileName = UuidText::random();
        photo.thumbnailFileName = UuidText::random();
        photo.byteCount = static_cast<qint64>(files.photo);
        photo.pixelWidth = 4032;
        photo.pixelHeight = 3024;
        photo.createdAt = created(order);
        photo.order = order;
        addFile(manifest, BackupManifest::ContentType::photo, photo.imageFileName, photo.id, files.photo, random,
                vaultKey());
        addFile(manifest, BackupManifest::ContentType::photoThumbnail, photo.thumbnailFileName, photo.id,
                files.thumbnail, random, vaultKey());
        manifest.photos.append(photo);

        BackupManifest::Document document;
        document.id = QUuid::createUuid();
        document.kindRawValue = QStringLiteral("Passport");
        document.name = QStringLiteral("Document %1").arg(order);
        document.idNumber = QStringLiteral("L898902C3");
        document.expiryDate = QStringLiteral("2031-04-15");
        document.createdAt = created(order);
        document.order = order;
        for (const quint64 size : files.pages) {
            document.imageFileNames.append(UuidText::random());
            addFile(manifest, BackupManifest::ContentType::document, document.imageFileNames.last(), document.id, size,
                    random, vaultKey());
        }
        manifest.documents.append(document);
    }
    return { *small, manifest.toJson() };
}

quint64 writeArchive(const Contents& contents)
{
    const BackupManifest manifest = BackupManifest::fromJson(contents.manifestFile);
    const QList<BackupService::BlobSource> files = BackupService::blobSources(manifest);
    BackupArchive::Header header;
    header.createdAt = Timestamp::fromReferenceSeconds(7.9e8);
    header.appVersion = QStringLiteral("bench");
    header.salt = QByteArray(32, 's');
    header.entryCount = files.size() + 1;
    BackupArchive::write(archivePath(), header, archiveKey(), [&](qint64 index) {
        if (index == 0)
            return BackupArchive::Entry { BackupManifest::manifestEntryName,
                                          BackupArchive::bytesSource(contents.manifestFile) };
        const auto& file = files[index - 1];
        return BackupArchive::Entry { file.entryName,
                                      BackupArchive::bytesSource(BackupService::readVaultFile(file, vaultKey())) };
    });
    return contents.plainBytes;
}

// Takes every entry's bytes as they come and keeps none.
class CountingSink : public BackupArchive::EntrySink
{
public:
    void begin(const QString&, quint64) override { m_pending = 0; }
    void append(QByteArrayView plaintext) override { m_pending += static_cast<quint64>(plaintext.size()); }
    void accept() override { total += m_pending; }
    void discard() noexcept override { m_pending = 0; }
    quint64 total = 0;

private:
    quint64 m_pending = 0;
};

quint64 readArchive(const Contents& contents)
{
    CountingSink sink;
    BackupArchive::read(archivePath(), archiveKey(), sink);
    if (sink.total != contents.plainBytes)
        throw std::runtime_error("the archive gave back another amount than was written");
    return sink.total;
}

double megabytesPerSecond(const Measured& m)
{
    return static_cast<double>(m.bytes) / static_cast<double>(megabyte) / m.seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!benchFolder().isValid())
        fail("no temporary folder beside the bench");
    const QString home = folder();
    isolateBench(benchFolder());
    // Made before any process is forked, so that all of them share the keys.
    vaultKey();
    archiveKey();

    std::printf("Writing the vault files under %s ...\n", qPrintable(home));
    std::fflush(stdout);
    // In a process of its own, so that this one stays small for the measurements it forks; the
    // manifests come back through a pipe.
    std::vector<Contents> vault;
    const QByteArray received = inChild([] {
        const auto [small, large] = makeVault();
        return QByteArray::number(small.size()) + '\n' + small + QByteArray::number(large.size()) + '\n' + large;
    });
    for (qsizetype at = 0; at < received.size();) {
        const qsizetype newline = received.indexOf('\n', at);
        const qsizetype size = received.mid(at, newline - at).toLongLong();
        vault.push_back(contentsOf(received.mid(newline + 1, size)));
        at = newline + 1 + size;
    }
    if (vault.size() != 2)
        fail("the vault could not be written");
    // The vault files on disk before the clock starts, so that no measurement pays for them.
    settleWrites();
    const Contents& small = vault[0];
    const Contents& large = vault[1];
    std::printf("The 100 MB archive: %zu entries, %.1f MB; the 1 GB archive: %zu entries, %.1f MB\n\n",
                small.entrySizes.size(), double(small.plainBytes) / megabyte, large.entrySizes.size(),
                double(large.plainBytes) / megabyte);

    using Side = std::pair<const char*, std::function<Measured()>>;
    const std::vector<Side> sides = {
        { "plain write + fsync", [&] { return isolated([&] { return plainWrite(plainPath(), large.plainBytes); }); } },
        { "raw AES-256-GCM", [&] { return isolated([&] { return rawSeal(large.entrySizes, archiveKey()); }); } },
        // The archive is read right after it is written.
        { "archive write", [&] { return isolated([&] { return writeArchive(large); }); } },
        { "archive read", [&] { return isolated([&] { return readArchive(large); }); } },
    };
    std::map<std::string, std::vector<Measured>> results;
    std::vector<std::pair<Measured, Measured>> smallRuns;
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // The baselines and the archive pair take turns at going first.
        std::vector<int> order = { 0, 1, 2 };
        std::rotate(order.begin(), order.begin() + repetition % 3, order.end());
        for (const int turn : order) {
            if (turn < 2) {
                results[sides[turn].first].push_back(sides[turn].second());
            } else {
                results[sides[2].first].push_back(sides[2].second());
                results[sides[3].first].push_back(sides[3].second());
            }
            settleWrites();
        }
        const Measured smallWrite = isolated([&] { return writeArchive(small); });
        const Measured smallRead = isolated([&] { return readArchive(small); });
        settleWrites();
        smallRuns.emplace_back(smallWrite, smallRead);
        std::printf("run %d:", repetition + 1);
        for (const auto& [name, work] : sides)
            std::printf("  %s %.0f MB/s", name, megabytesPerSecond(results[name].back()));
        std::printf("\n");
        std::fflush(stdout);
    }

    const auto medianOf = [&](const char* name, const std::function<double(const Measured&)>& value) {
        std::vector<double> values;
        for (const Measured& m : results[name])
            values.push_back(value(m));
        return median(values);
    };
    std::printf("\n%.0f MB of vault files in %zu entries, median of %d runs:\n", double(large.plainBytes) / megabyte,
                large.entrySizes.size(), repetitions);
    for (const auto& [name, work] : sides)
        std::printf("  %-22s %7.0f MB/s   %.2f s, of it %.2f s on the processor\n", name,
                    medianOf(name, megabytesPerSecond), medianOf(name, [](const Measured& m) { return m.seconds; }),
                    medianOf(name, [](const Measured& m) { return m.processorSeconds; }));
    const double slower = std::min(medianOf("plain write + fsync", megabytesPerSecond),
                                   medianOf("raw AES-256-GCM", megabytesPerSecond));
    for (const char* name : { "archive write", "archive read" })
        std::printf("  %-22s %7.2f of the slower baseline (goal: at least 0.50), %.2f of raw AES-256-GCM\n", name,
                    medianOf(name, megabytesPerSecond) / slower,
                    medianOf(name, megabytesPerSecond) / medianOf("raw AES-256-GCM", megabytesPerSecond));

    std::printf("\nPeak resident memory (VmHWM) of each process, and its rise over the process's start, MiB:\n");
    std::vector<double> smallWrite, smallRead, smallWriteRise, smallReadRise;
    for (const auto& [w, r] : smallRuns) {
        smallWrite.push_back(w.peakMiB);
        smallRead.push_back(r.peakMiB);
        smallWriteRise.push_back(w.growthMiB);
        smallReadRise.push_back(r.growthMiB);
    }
    std::printf("  %-10s write %6.1f (+%5.1f)   read %6.1f (+%5.1f)\n", "100 MB", median(smallWrite),
                median(smallWriteRise), median(smallRead), median(smallReadRise));
    std::printf("  %-10s write %6.1f (+%5.1f)   read %6.1f (+%5.1f)\n", "1 GB",
                medianOf("archive write", [](const Measured& m) { return m.peakMiB; }),
                medianOf("archive write", [](const Measured& m) { return m.growthMiB; }),
                medianOf("archive read", [](const Measured& m) { return m.peakMiB; }),
                medianOf("archive read", [](const Measured& m) { return m.growthMiB; }));
    std::printf("  %-10s plain write %6.1f (+%5.1f)   raw AES %6.1f (+%5.1f)\n", "baselines",
                medianOf("plain write + fsync", [](const Measured& m) { return m.peakMiB; }),
                medianOf("plain write + fsync", [](const Measured& m) { return m.growthMiB; }),
                medianOf("raw AES-256-GCM", [](const Measured& m) { return m.peakMiB; }),
                medianOf("raw AES-256-GCM", [](const Measured& m) { return m.growthMiB; }));
    return 0;
}
