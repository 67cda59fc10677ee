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
        const Seeded seeded = madeVault(plan);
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
