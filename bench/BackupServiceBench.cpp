// The backup service's whole operations over a vault in a real store (the SQLite file and the
// vault folder of an isolated home): the export (the manifest, both readings of every vault file,
// the archive written and read back), the check of that archive, and its restore (staging, then the
// commit into an empty vault with another key). Three vaults: 10,000 records of realistic lengths
// (logins, notes and a few small scans), 100,000 such records, and the 10,000 records with about
// 1 GB of scans besides (photos of 2 to 5 MB with their thumbnails, document pages of 0.3 to
// 1.2 MB). Beside each, in the same run and taking turns with it, the raw work of the same bytes:
// AES-256-GCM over the archive's entry sizes and a plain write of the same amount ended by fsync,
// so that each figure reads as a multiple of the two together. Every measurement runs in a process
// of its own, which also reports its peak resident memory.
//
//   moravelle_bench_backup_service [REPETITIONS]      (3 when not given)
//
// The vaults lie in a temporary folder beside this program, on the build's disk rather than in
// memory, one at a time, and are removed at the end. The page cache is left as it is: the check and
// the restore read the archive that the export just wrote.
#include "BackupBench.h"
#include "IsolatedBench.h"
#include "RealisticVault.h"
#include "services/backup/BackupService.h"
#include "services/backup/restore/BackupRestore.h"
#include "services/backup/restore/RestoreCommit.h"
#include "support/Completion.h"
#include "support/IsolatedHome.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace BackupBench;

namespace {

const QString password = QStringLiteral("correct horse battery staple");

struct VaultPlan
{
    const char* name;
    // Logins, notes, photos and documents.
    int records;
    // About 1 GB of photos and document pages besides.
    bool scans;
};

// What a vault holds, as the export will find it.
struct Seeded
{
    // Records plus groups, as the export counts them.
    int items = 0;
    int files = 0;
    // The manifest's, then every vault file's.
    std::vector<quint64> entrySizes;
    quint64 bytes = 0;
};

const QTemporaryDir& benchFolder()
{
    static const QTemporaryDir folder(
        QFile::decodeName(std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str())
        + QStringLiteral("/backup-service-bench-XXXXXX"));
    return folder;
}

QString folder()
{
    return benchFolder().path();
}

// The home of the vault that is exported.
QString sourceHome()
{
    return folder() + QStringLiteral("/source");
}

// The home of the empty vault the archive is restored into.
QString restoreHome()
{
    return folder() + QStringLiteral("/restore");
}

QString archivePath()
{
    return folder() + QStringLiteral("/archive.moravelle");
}

QString plainPath()
{
    return folder() + QStringLiteral("/plain-write");
}

const SymmetricKey& sourceKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

const SymmetricKey& restoreKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

// What the last measurement left goes, and the disk finishes its work, so that the next one pays
// only for its own.
void settle()
{
    QFile::remove(plainPath());
    QDir(restoreHome()).removeRecursively();
    syncFileSystem(folder());
}

// An application object for the service's workers, in a child process, which keeps it to its end.
void startApplication(const QString& home)
{
    static int argc = 1;
    static char name[] = "moravelle_bench_backup_service";
    static char* argv[] = { name, nullptr };
    IsolatedHome::apply(home);
    new QCoreApplication(argc, argv);
}

// The vault of `home` under `key`, unlocked and opened as the program opens it.
std::shared_ptr<ModelContainer> openVault(const QString& home, const SymmetricKey& key)
{
    startApplication(home);
    currentVaultKey.store(key);
    return makeVaultContainer();
}

// One photo with its thumbnail and one document of its pages, as records and as sealed files.
void addScan(ModelContext& context, BackupManifest& files, const ScanFiles& sizes, qint64 order,
             std::mt19937_64& random)
{
    const QString image = UuidText::random();
    const QString thumbnail = UuidText::random();
    auto photo
        = std::make_shared<PhotoItem>(encryptString(QStringLiteral("IMG_%1").arg(order)), image, thumbnail,
                                      static_cast<qint64>(sizes.photo), 4032, 3024, Clock::now(), std::nullopt, order);
    context.insert(photo);
    addFile(files, BackupManifest::ContentType::photo, image, photo->id, sizes.photo, random, sourceKey());
    addFile(files, BackupManifest::ContentType::photoThumbnail, thumbnail, photo->id, sizes.thumbnail, random,
            sourceKey());

    QStringList pages;
    for (size_t page = 0; page < sizes.pages.size(); ++page)
        pages.append(UuidText::random());
    auto document = std::make_shared<DocumentItem>(
        QStringLiteral("passport"), encryptString(QStringLiteral("Document %1").arg(order)),
        encryptString(QStringLiteral("L898902C3")), encryptString(QStringLiteral("2031-04-15")), pages.first(),
        pages.size() > 1 ? std::optional(pages[1]) : std::nullopt, pages, std::nullopt, Clock::now(), std::nullopt,
        order);
    context.insert(document);
    for (qsizetype page = 0; page < pages.size(); ++page)
        addFile(files, BackupManifest::ContentType::document, pages[page], document->id, sizes.pages[size_t(page)],
                random, sourceKey());
}

// Makes the vault of `plan` in the source home; runs in a child process.
Seeded seed(const VaultPlan& plan)
{
    QDir(sourceHome()).removeRecursively();
    const auto container = openVault(sourceHome(), sourceKey());
    ModelContext& context = container->mainContext();
    ensurePhotoDirectory();
    // A few small scans among the records.
    const int smallScans = 10;
    const int notes = plan.records / 5;
    RealisticVault::insertLogins(context, plan.records - notes - 2 * smallScans,
                                 RealisticVault::insertPasswordGroups(context));
    RealisticVault::insertNotes(context, notes, RealisticVault::insertNoteGroups(context));
    std::mt19937_64 random(20261217);
    BackupManifest files;
    for (int i = 0; i < smallScans; ++i)
        addScan(context, files, { 300000, 30000, { 200000 } }, i, random);
    quint64 scanned = 0;
    for (qint64 order = smallScans; plan.scans && scanned < 1000 * megabyte; ++order) {
        const ScanFiles sizes = nextScanFiles(random);
        addScan(context, files, sizes, order, random);
        scanned += sizes.total();
    }
    context.save();

    BackupManifest manifest = BackupService::makeManifest(context);
    manifest.inventory = files.inventory;
    Seeded seeded;
    seeded.items = BackupService::exportItemCount(manifest);
    seeded.files = static_cast<int>(files.inventory.size());
    seeded.entrySizes.push_back(static_cast<quint64>(manifest.toJson().size()));
    for (const auto& row : files.inventory)
        seeded.entrySizes.push_back(static_cast<quint64>(row.byteCount));
    for (const quint64 size : seeded.entrySizes)
        seeded.bytes += size;
    return seeded;
}

quint64 exportVault(ModelContext& context, const Seeded& seeded)
{
    std::optional<WorkerOutcome<BackupService::ExportResult>> outcome;
    waitForFinished(BackupService::exportArchive(
        password, context, {}, [&](WorkerOutcome<BackupService::ExportResult> ended) { outcome = std::move(ended); }));
    const BackupService::ExportResult& exported = outcome.value().value();
    if (exported.itemCount != seeded.items || exported.blobCount != seeded.files
        || !QFile::rename(exported.url, archivePath()))
        throw std::runtime_error("the export made another archive than the vault holds");
    return seeded.bytes;
}

quint64 checkArchive(const Seeded& seeded)
{
    std::optional<WorkerOutcome<BackupService::CheckResult>> outcome;
    waitForFinished(BackupService::check(archivePath(), password, {},
                                         [&](WorkerOutcome<BackupService::CheckResult> ended) { outcome = ended; }));
    const BackupService::CheckResult& checked = outcome.value().value();
    if (checked.itemCount != seeded.items || checked.blobCount != seeded.files)
        throw std::runtime_error("the check found another archive than was exported");
    return seeded.bytes;
}

quint64 restoreArchive(ModelContext& context, const Seeded& seeded)
{
    const BackupStaging staging = BackupStaging::create();
    std::optional<WorkerOutcome<StagedRestore>> staged;
    waitForFinished(BackupService::stage(archivePath(), password, currentVaultKey.load(), staging, {},
                                         [&](WorkerOutcome<StagedRestore> ended) { staged = std::move(ended); }));
    const BackupService::RestoreCounts counts = BackupService::commit(staged.value().value(), context, {}, {});
    staging.remove();
    if (counts.restored == 0 || counts.skipped != 0 || counts.conflicts != 0)
        throw std::runtime_error("the restore did not bring the archive into the empty vault");
    return seeded.bytes;
}

const char* const operations[] = { "export", "check", "stage + commit", "plain write + fsync", "raw AES-256-GCM" };
constexpr int operationCount = 5;
constexpr int firstBaseline = 3;

// Every measurement of one vault, by operation.
using Runs = std::vector<std::vector<Measured>>;

Runs measure(const Seeded& seeded, int repetitions)
{
    Runs runs(operationCount);
    std::shared_ptr<ModelContainer> container;
    const auto service = [&] {
        runs[0].push_back(isolated([&] { return exportVault(container->mainContext(), seeded); },
                                   [&] { container = openVault(sourceHome(), sourceKey()); }));
        settle();
        runs[1].push_back(isolated([&] { return checkArchive(seeded); }, [] { startApplication(sourceHome()); }));
        settle();
        runs[2].push_back(isolated([&] { return restoreArchive(container->mainContext(), seeded); },
                                   [&] { container = openVault(restoreHome(), restoreKey()); }));
        QFile::remove(archivePath());
        settle();
    };
    const auto raw = [&] {
        runs[3].push_back(isolated([&] { return plainWrite(plainPath(), seeded.bytes); }));
        settle();
        runs[4].push_back(isolated([&] { return rawSeal(seeded.entrySizes, restoreKey()); }));
        settle();
    };
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // The service and the raw work take turns at going first.
        if (repetition % 2 == 0) {
            service();
            raw();
        } else {
            raw();
            service();
        }
        std::printf("  run %d:", repetition + 1);
        for (int operation = 0; operation < operationCount; ++operation)
            std::printf("  %s %.2f s", operations[operation], runs[size_t(operation)].back().seconds);
        std::printf("\n");
        std::fflush(stdout);
    }
    return runs;
}

QByteArray serialized(const Seeded& seeded)
{
    QByteArray text;
    QTextStream out(&text);
    out << seeded.items << ' ' << seeded.files;
    for (const quint64 size : seeded.entrySizes)
        out << ' ' << size;
    out.flush();
    return text;
}

Seeded parsed(const QByteArray& text)
{
    const QList<QByteArray> fields = text.split(' ');
    if (fields.size() < 3)
        fail("the vault could not be made");
    Seeded seeded;
    seeded.items = fields[0].toInt();
    seeded.files = fields[1].toInt();
    for (qsizetype field = 2; field < fields.size(); ++field) {
        seeded.entrySizes.push_back(fields[field].toULongLong());
        seeded.bytes += seeded.entrySizes.back();
    }
    return seeded;
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!benchFolder().isValid())
        fail("no temporary folder beside the bench");
    isolateBench(benchFolder());
    // Made before any process is forked, so that all of them share the keys.
    sourceKey();
    restoreKey();

    const VaultPlan plans[] = {
        { "10,000 records", 10000, false },
        { "100,000 records", 100000, false },
        { "10,000 records + 1 GB of scans", 10000, true },
    };
    std::vector<std::pair<Seeded, Runs>> results;
    for (const VaultPlan& plan : plans) {
        std::printf("%s: making the vault under %s ...\n", plan.name, qPrintable(folder()));
        std::fflush(stdout);
        const Seeded seeded = parsed(inChild([&] { return serialized(seed(plan)); }));
        // The vault on disk before the clock starts, so that no measurement pays for it.
        settle();
        std::printf("  %d records and groups, %d files, %.1f MB in the archive\n", seeded.items, seeded.files,
                    double(seeded.bytes) / megabyte);
        results.emplace_back(seeded, measure(seeded, repetitions));
        QDir(sourceHome()).removeRecursively();
        settle();
    }

    const auto medianOf = [](const std::vector<Measured>& runs, double Measured::*field) {
        std::vector<double> values;
        for (const Measured& m : runs)
            values.push_back(m.*field);
        return median(values);
    };
    std::printf("\nMedians of %d run%s. CPU: user and system time of all threads; x raw: the time over that of the "
                "plain write and raw AES-256-GCM together; peak resident memory (VmHWM) of the operation's own "
                "process, and its rise over what the process held when the operation began.\n\n",
                repetitions, repetitions == 1 ? "" : "s");
    std::printf("%-32s %-20s %8s %9s %9s %9s %7s %16s\n", "vault", "operation", "records", "MB", "seconds", "CPU s",
                "x raw", "peak RSS MiB");
    for (size_t set = 0; set < results.size(); ++set) {
        const auto& [seeded, runs] = results[set];
        const double rawSeconds
            = medianOf(runs[firstBaseline], &Measured::seconds) + medianOf(runs[firstBaseline + 1], &Measured::seconds);
        for (int operation = 0; operation < operationCount; ++operation) {
            const std::vector<Measured>& measured = runs[size_t(operation)];
            const double seconds = medianOf(measured, &Measured::seconds);
            std::printf("%-32s %-20s %8d %9.1f %9.3f %9.3f ", operation == 0 ? plans[set].name : "",
                        operations[operation], seeded.items, double(seeded.bytes) / megabyte, seconds,
                        medianOf(measured, &Measured::processorSeconds));
            if (operation < firstBaseline)
                std::printf("%7.1f", seconds / rawSeconds);
            else
                std::printf("%7s", "");
            std::printf(" %7.1f (+%5.1f)\n", medianOf(measured, &Measured::peakMiB),
                        medianOf(measured, &Measured::growthMiB));
        }
    }
    return 0;
}
