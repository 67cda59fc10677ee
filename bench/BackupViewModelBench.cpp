// The backup sheets' view model over the vaults of the service bench, beside the backup service
// alone: the export from createBackup until the model is no longer working, beside exportArchive
// with the same password and a progress callback that does nothing; and the restore into an empty
// vault with another key, from restoreBackup until the model is no longer working, beside the
// service's staging and commit. The sides take turns, each run in a process of its own; medians.
//
// While the model works, a 1 ms heartbeat timer on the main thread notes the longest gap between two
// of its beats: the longest the event loop was kept from anything else, the model's own call that
// starts the operation included (it is made from the event loop, as a button's click would). The
// commit runs on the main thread once the model has put up its phase, and its own progress reports
// are only queued there; the gap that holds the model's end of work (the commit, the staging
// folder's removal and the result) is therefore the commit's transaction, set apart from the rest
// and shown beside the service's commit.
//
//   moravelle_bench_backup_view_model [REPETITIONS] [records|scans]      (3, both vaults, when not given)
//
// "records" runs only the vault of 10,000 records, "scans" only those records with about 1 GB of
// scans besides. The vaults lie in a temporary folder beside this program, one at a time.
#include "BackupBench.h"
#include "features/backup/BackupViewModel.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <cstring>

using namespace BackupBench;

namespace {

// One run of one side, as its process reports it.
struct Run
{
    double seconds = 0;
    // The longest heartbeat gap outside the commit's, and the commit's own gap (ms).
    double longestStallMs = 0;
    double commitMs = 0;
    // The call that starts the operation (ms).
    double startCallMs = 0;
    bool committingShown = false;
};

QByteArray packed(const Run& run)
{
    return QByteArray(reinterpret_cast<const char*>(&run), sizeof run);
}

Run unpacked(const QByteArray& bytes)
{
    if (bytes.size() != sizeof(Run))
        fail("a run gave no result");
    Run run;
    std::memcpy(&run, bytes.constData(), sizeof run);
    return run;
}

const BackupProgressCallback ignoreProgress = [](const BackupProgress&) {};

// Runs `start` from the event loop and the loop until the model has stopped working, with the
// heartbeat beating; `start` returns once the model's call has.
Run runModel(BackupViewModel& model, const std::function<void()>& start)
{
    Run run;
    QElapsedTimer clock;
    double endedMs = -1;
    QEventLoop loop;
    QObject::connect(&model, &BackupViewModel::changed, &loop, [&] {
        if (model.progress() && model.progress()->phase == BackupProgress::Phase::committing)
            run.committingShown = true;
        if (!model.isWorking() && endedMs < 0 && clock.isValid()) {
            endedMs = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    // Gaps between beats, each with the time it ended.
    std::vector<std::pair<double, double>> gaps;
    double lastBeat = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        gaps.emplace_back(now - lastBeat, now);
        lastBeat = now;
    });
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        heartbeat.start();
        start();
        run.startCallMs = double(clock.nsecsElapsed()) / 1e6;
    });
    loop.exec();
    const double exited = double(clock.nsecsElapsed()) / 1e6;
    gaps.emplace_back(exited - lastBeat, exited);
    run.seconds = endedMs / 1000;
    for (const auto& [gap, end] : gaps) {
        if (end >= endedMs && end - gap <= endedMs && run.commitMs == 0)
            run.commitMs = gap;
        else
            run.longestStallMs = std::max(run.longestStallMs, gap);
    }
    if (model.errorMessage())
        throw std::runtime_error(model.errorMessage()->toStdString());
    return run;
}

Run modelExport(const Seeded& seeded)
{
    const auto container = openVault(sourceHome(), sourceKey());
    const auto model = BackupViewModel::make();
    model->setPassword(password);
    model->setConfirmPassword(password);
    Run run = runModel(*model, [&] { model->createBackup(container->mainContext()); });
    // The export's only share in the commit gap is its result.
    run.longestStallMs = std::max(run.longestStallMs, run.commitMs);
    run.commitMs = 0;
    if (!model->exportedURL() || model->exportedItemCount() != seeded.items)
        throw std::runtime_error("the model exported another archive than the vault holds");
    QFile::remove(archivePath());
    if (!QFile::rename(*model->exportedURL(), archivePath()))
        throw std::runtime_error("cannot keep the archive");
    model->finishExport(false);
    return run;
}

Run modelRestore()
{
    const auto container = openVault(restoreHome(), restoreKey());
    const auto model = BackupViewModel::make();
    model->setRestoreURL(QUrl::fromLocalFile(archivePath()));
    model->setPassword(password);
    const Run run = runModel(*model, [&] { model->restoreBackup(container->mainContext()); });
    if (!model->statusMessage())
        throw std::runtime_error("the model restored nothing");
    return run;
}

Run serviceExport(const Seeded& seeded)
{
    const auto container = openVault(sourceHome(), sourceKey());
    QFile::remove(archivePath());
    QElapsedTimer clock;
    clock.start();
    exportVault(container->mainContext(), seeded, ignoreProgress);
    Run run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    return run;
}

Run serviceRestore(const Seeded& seeded)
{
    const auto container = openVault(restoreHome(), restoreKey());
    QElapsedTimer clock;
    clock.start();
    double commitSeconds = 0;
    restoreArchive(container->mainContext(), seeded, ignoreProgress, &commitSeconds);
    Run run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.commitMs = commitSeconds * 1000;
    return run;
}

enum Side
{
    modelExportSide,
    serviceExportSide,
    modelRestoreSide,
    serviceRestoreSide,
    sideCount
};

using Runs = std::vector<std::vector<Run>>;

Runs measure(const Seeded& seeded, int repetitions)
{
    Runs runs(sideCount);
    const auto once = [&](Side side, const std::function<Run()>& work) {
        runs[side].push_back(unpacked(inChild([&] { return packed(work()); })));
        settle();
    };
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        // Each export leaves its archive for the restores after it.
        const bool modelFirst = repetition % 2 == 0;
        const auto exportModel = [&] { once(modelExportSide, [&] { return modelExport(seeded); }); };
        const auto exportService = [&] { once(serviceExportSide, [&] { return serviceExport(seeded); }); };
        const auto restoreModel = [&] { once(modelRestoreSide, [&] { return modelRestore(); }); };
        const auto restoreService = [&] { once(serviceRestoreSide, [&] { return serviceRestore(seeded); }); };
        if (modelFirst) {
            exportModel();
            exportService();
            restoreModel();
            restoreService();
        } else {
            exportService();
            exportModel();
            restoreService();
            restoreModel();
        }
        std::printf("  run %d: export %.2f s (model) %.2f s (service), restore %.2f s (model) %.2f s (service)\n",
                    repetition + 1, runs[modelExportSide].back().seconds, runs[serviceExportSide].back().seconds,
                    runs[modelRestoreSide].back().seconds, runs[serviceRestoreSide].back().seconds);
        std::fflush(stdout);
    }
    QFile::remove(archivePath());
    return runs;
}

double medianOf(const std::vector<Run>& runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(run.*field);
    return median(values);
}

double maximumOf(const std::vector<Run>& runs, double Run::*field)
{
    double most = 0;
    for (const Run& run : runs)
        most = std::max(most, run.*field);
    return most;
}

void report(const char* vault, const Runs& runs)
{
    const auto line = [&](const char* operation, Side model, Side service) {
        const double modelSeconds = medianOf(runs[model], &Run::seconds);
        const double serviceSeconds = medianOf(runs[service], &Run::seconds);
        // Each run beside the service's of the same turn, so that a busy spell of the machine counts
        // for both sides.
        std::vector<double> ratios;
        for (size_t run = 0; run < runs[model].size(); ++run)
            ratios.push_back(runs[model][run].seconds / runs[service][run].seconds);
        const double ratio = median(ratios);
        std::printf("%-32s %-8s %9.3f %9.3f %7.3f %+8.1f%% %10.1f %10.1f %10.1f %10.1f\n", vault, operation,
                    modelSeconds, serviceSeconds, ratio, (ratio - 1) * 100, maximumOf(runs[model], &Run::startCallMs),
                    maximumOf(runs[model], &Run::longestStallMs), medianOf(runs[model], &Run::commitMs),
                    medianOf(runs[service], &Run::commitMs));
    };
    line("export", modelExportSide, serviceExportSide);
    line("restore", modelRestoreSide, serviceRestoreSide);
    bool committingShown = false;
    for (const Run& run : runs[modelRestoreSide])
        committingShown = committingShown || run.committingShown;
    std::printf("%-32s the model %s the \"committing\" phase\n", "", committingShown ? "showed" : "never showed");
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    if (!only.isEmpty() && only != "records" && only != "scans")
        fail("the second argument is \"records\" or \"scans\"");
    if (!benchFolder().isValid())
        fail("no temporary folder beside the bench");
    isolateBench(benchFolder());
    // Made before any process is forked, so that all of them share the keys.
    sourceKey();
    restoreKey();

    std::vector<VaultPlan> plans;
    if (only != "scans")
        plans.push_back({ "10,000 records", 10000, false });
    if (only != "records")
        plans.push_back({ "10,000 records + 1 GB of scans", 10000, true });
    std::vector<Runs> results;
    for (const VaultPlan& plan : plans) {
        const Seeded seeded = madeVault(plan);
        results.push_back(measure(seeded, repetitions));
        QDir(sourceHome()).removeRecursively();
        settle();
    }

    std::printf("\nMedians of %d run%s; the start and the stall are the longest of all runs. start: the model's "
                "call that starts the operation; stall: the longest gap of a 1 ms heartbeat on the main thread "
                "outside the commit's; commit: the gap that holds the commit, beside the service's commit alone; "
                "ratio: the median of each run's time over the service's in the same turn. Goals: under 2%% added, "
                "no stall over 50 ms.\n\n",
                repetitions, repetitions == 1 ? "" : "s");
    std::printf("%-32s %-8s %9s %9s %7s %9s %10s %10s %10s %10s\n", "vault", "", "model s", "service s", "ratio",
                "added", "start ms", "stall ms", "commit ms", "service ms");
    for (size_t set = 0; set < results.size(); ++set)
        report(plans[set].name, results[set]);
    return 0;
}
