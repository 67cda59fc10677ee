// An archive pushed by the phone over the device link, beside staging and committing the same archive
// alone. The archive is exported once from the service bench's vault under the link's archive
// password; then, the sides taking turns, each run in a process of its own:
//
// - link: the fake-phone program (a process of its own, so that its memory is not ours) pushes the
//   archive into a device link service of an empty vault with another key, configured as the
//   application configures it, listening on the loopback without advertising. Timed from the
//   session's activity becoming "receiving" (the phone's request and its begin come together) until
//   the session's last outcome is set, the result having gone out; the receiving part (until the
//   activity becomes "restoring") is shown apart.
// - alone: the backup service's staging and commit of the same file into an empty vault with
//   another key, as the link's restore makes them, from the staging folder's creation until it is
//   removed after the commit. No bytes travel here.
//
// Each run reports its peak resident memory above its start, and the highest total size of the
// application's temporary folder (the incoming archive and the staging folder), walked by a thread
// every 50 ms, over the archive's size.
//
//   moravelle_bench_link_push [REPETITIONS] [records|scans]      (3, both vaults, when not given)
//
// The vaults lie in a temporary folder beside this program, one at a time.
#include "BackupBench.h"
#include "app/shell/MoravelleMacApp.h"
#include "platform/paths/AppPaths.h"
#include "services/link/LinkService.h"
#include "support/FakeKeychain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace BackupBench;

namespace link_push_bench {

const LinkSecret& secret()
{
    static const LinkSecret fixed(QByteArray(LinkSecret::size, '\x5a'));
    return fixed;
}

const PairedDevice& phone()
{
    static const PairedDevice device { QUuid(QStringLiteral("{6f0c41d2-3b7e-4a58-9c1d-2e8f7a6b5c40}")),
                                       QStringLiteral("Bench phone"), QStringLiteral("iOS"), secret(),
                                       Timestamp::fromReferenceSeconds(10) };
    return device;
}

const QString pairingService = QStringLiteral("Moravelle.link-pairing");

// One run of one side, as its process reports it.
struct Run
{
    double seconds = 0;
    // The link's receiving, until its restore began.
    double receivingSeconds = 0;
    double growthMiB = 0;
    quint64 temporaryPeak = 0;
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

// Bytes of the regular files under `folder`; files that go while it walks count as nothing.
quint64 folderBytes(const std::filesystem::path& folder)
{
    quint64 total = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        std::error_code sizeError;
        if (entry->is_regular_file(sizeError)) {
            const std::uintmax_t size = entry->file_size(sizeError);
            if (!sizeError)
                total += size;
        }
    }
    return total;
}

// Walks the temporary folder every 50 ms on a thread of its own, so that a busy main thread does not
// hide the peak, and keeps the highest total.
class TemporaryPeak
{
public:
    explicit TemporaryPeak(const QString& folder)
        : m_folder(QFile::encodeName(folder).toStdString())
        , m_thread([this] { walk(); })
    {
    }
    ~TemporaryPeak() { stop(); }

    quint64 stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        return m_peak;
    }

private:
    void walk()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            m_peak = std::max(m_peak, folderBytes(m_folder));
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stopping; });
        }
        m_peak = std::max(m_peak, folderBytes(m_folder));
    }

    std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    quint64 m_peak = 0;
    std::thread m_thread;
};

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

Run linkPush()
{
    const auto container = openVault(restoreHome(), restoreKey());
    ModelContext& context = container->mainContext();
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->put(pairingService, phone().id.toString(QUuid::WithoutBraces).toUpper(),
                  LinkPairingStore::encode(phone()), KeychainAccess::unrestricted);
    LinkService::Configuration configuration { LinkPairingStore(pairingService, keychain), QUuid::createUuid(),
                                               QStringLiteral("Desk") };
    configuration.advertises = false;
    configuration.temporaryFolder = AppPaths::tmpDir();
    configuration.listenAddress = QHostAddress::LocalHost;
    configuration.makeArchive = [&context](const QString& password, const std::optional<LinkItemSelection>& selection) {
        return MoravelleMacApp::makeLinkArchive(context, password, selection);
    };
    configuration.restoreArchive = [&context](const QString& path, const QString& password, const QString& source,
                                              const std::shared_ptr<const ArchiveArrival>& arrival) {
        return MoravelleMacApp::restoreLinkArchive(context, path, password, source, arrival);
    };
    LinkService service(std::move(configuration));
    service.start();
    waitUntil(&service, &LinkService::loadingChanged, [&] { return !service.isLoadingPairings(); });
    if (!service.ports().contains(secret()))
        throw std::runtime_error("the link service does not listen for the phone");

    Run run;
    QElapsedTimer clock;
    double restoringAt = -1;
    std::optional<LinkSession::Outcome> outcome;
    std::optional<QString> error;
    QEventLoop loop;
    QObject::connect(&service, &LinkService::sessionChanged, &loop, [&] {
        LinkSession* session = service.session();
        if (!session)
            return;
        QObject::connect(session, &LinkSession::activityChanged, &loop, [&, session] {
            const LinkSession::Activity::Kind kind = session->activity().kind;
            if (kind == LinkSession::Activity::receiving && !clock.isValid())
                clock.start();
            else if (kind == LinkSession::Activity::restoring && restoringAt < 0)
                restoringAt = double(clock.nsecsElapsed()) / 1e9;
        });
        QObject::connect(session, &LinkSession::lastOutcomeChanged, &loop, [&, session] {
            run.seconds = double(clock.nsecsElapsed()) / 1e9;
            outcome = session->lastOutcome();
            loop.quit();
        });
        QObject::connect(session, &LinkSession::lastErrorChanged, &loop, [&, session] {
            // Ending the service afterwards may close the session with an error of its own.
            if (outcome)
                return;
            error = session->lastError();
            loop.quit();
        });
    });

    QProcess phoneProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_PHONE_ID"), phone().id.toString(QUuid::WithoutBraces).toUpper());
    environment.insert(QStringLiteral("FAKE_PHONE_NAME"), phone().name);
    phoneProcess.setProcessEnvironment(environment);
    phoneProcess.setStandardOutputFile(QProcess::nullDevice());
    phoneProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    TemporaryPeak temporary(AppPaths::tmpDir());
    resetPeakMemory();
    const double start = residentMiB("VmRSS:");
    phoneProcess.start(QStringLiteral(FAKE_PHONE_EXECUTABLE),
                       { QStringLiteral("127.0.0.1"), QString::number(service.ports().value(secret())),
                         QString::fromLatin1(secret().data().toHex()), QStringLiteral("push"), archivePath() });
    if (!phoneProcess.waitForStarted())
        throw std::runtime_error("the fake phone did not start");
    loop.exec();
    run.growthMiB = residentMiB("VmHWM:") - start;
    run.temporaryPeak = temporary.stop();
    run.receivingSeconds = restoringAt;

    // The service lets go of the phone's connection from its event loop.
    service.stop();
    QEventLoop ending;
    QObject::connect(&phoneProcess, &QProcess::finished, &ending, &QEventLoop::quit);
    if (phoneProcess.state() != QProcess::NotRunning)
        ending.exec();
    if (phoneProcess.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error("the fake phone crashed");
    if (error)
        throw std::runtime_error(error->toStdString());
    if (!outcome || outcome->direction != LinkSession::Direction::received || outcome->summary.restored == 0
        || outcome->summary.skipped != 0 || outcome->summary.conflicts != 0)
        throw std::runtime_error("the link did not bring the archive into the empty vault");
    return run;
}

// The link's restore without the link: the same steps on the same file.
Run stageAndCommit()
{
    const auto container = openVault(restoreHome(), restoreKey());
    ModelContext& context = container->mainContext();
    const QString password = LinkSession::archivePassword(secret());
    Run run;
    TemporaryPeak temporary(AppPaths::tmpDir());
    resetPeakMemory();
    const double start = residentMiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const BackupStaging staging = BackupStaging::create();
    std::optional<WorkerOutcome<StagedRestore>> staged;
    waitForFinished(BackupService::stage(archivePath(), password, currentVaultKey.load(), staging, {},
                                         [&](WorkerOutcome<StagedRestore> ended) { staged = std::move(ended); }));
    const BackupService::RestoreCounts counts = BackupService::commit(staged.value().value(), context, phone().name);
    staging.remove();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.growthMiB = residentMiB("VmHWM:") - start;
    run.temporaryPeak = temporary.stop();
    if (counts.restored == 0 || counts.skipped != 0 || counts.conflicts != 0)
        throw std::runtime_error("the restore did not bring the archive into the empty vault");
    return run;
}

// The seeded vault's archive under the link's password, at archivePath(); returns its size.
quint64 exportForLink(const Seeded& seeded)
{
    const QByteArray size = inChild([&] {
        const auto container = openVault(sourceHome(), sourceKey());
        std::optional<WorkerOutcome<BackupService::ExportResult>> outcome;
        waitForFinished(BackupService::exportArchive(
            LinkSession::archivePassword(secret()), container->mainContext(), {},
            [&](WorkerOutcome<BackupService::ExportResult> ended) { outcome = std::move(ended); }));
        const BackupService::ExportResult& exported = outcome.value().value();
        if (exported.itemCount != seeded.items || exported.blobCount != seeded.files)
            throw std::runtime_error("the export made another archive than the vault holds");
        QFile::remove(archivePath());
        if (!QFile::rename(exported.url, archivePath()))
            throw std::runtime_error("cannot keep the archive");
        return QByteArray::number(QFileInfo(archivePath()).size());
    });
    return size.toULongLong();
}

enum Side
{
    linkSide,
    aloneSide,
    sideCount
};

struct Results
{
    quint64 archiveBytes = 0;
    std::vector<std::vector<Run>> runs = std::vector<std::vector<Run>>(sideCount);
};

Results measure(const Seeded& seeded, int repetitions)
{
    Results results;
    results.archiveBytes = exportForLink(seeded);
    // The source vault is not needed once its archive is made; the disk gets its room back.
    QDir(sourceHome()).removeRecursively();
    settle();
    std::printf("  archive of %.1f MB\n", double(results.archiveBytes) / megabyte);
    const auto once = [&](Side side, const std::function<Run()>& work) {
        results.runs[side].push_back(unpacked(inChild([&] { return packed(work()); })));
        settle();
    };
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        if (repetition % 2 == 0) {
            once(linkSide, linkPush);
            once(aloneSide, stageAndCommit);
        } else {
            once(aloneSide, stageAndCommit);
            once(linkSide, linkPush);
        }
        const Run& link = results.runs[linkSide].back();
        const Run& alone = results.runs[aloneSide].back();
        std::printf("  run %d: link %.2f s (receiving %.2f s), alone %.2f s; peak above start %.1f / %.1f MiB, "
                    "temporary folder %.2fx / %.2fx the archive\n",
                    repetition + 1, link.seconds, link.receivingSeconds, alone.seconds, link.growthMiB, alone.growthMiB,
                    double(link.temporaryPeak) / double(results.archiveBytes),
                    double(alone.temporaryPeak) / double(results.archiveBytes));
        std::fflush(stdout);
    }
    QFile::remove(archivePath());
    return results;
}

double medianOf(const std::vector<Run>& runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(run.*field);
    return median(values);
}

double highestOf(const std::vector<Run>& runs, const std::function<double(const Run&)>& field)
{
    double most = 0;
    for (const Run& run : runs)
        most = std::max(most, field(run));
    return most;
}

void report(const char* vault, const Results& results)
{
    const std::vector<Run>& link = results.runs[linkSide];
    const std::vector<Run>& alone = results.runs[aloneSide];
    // Each link run beside the lone staging of the same turn, so that a busy spell of the machine
    // counts for both.
    std::vector<double> ratios;
    for (size_t run = 0; run < link.size(); ++run)
        ratios.push_back(link[run].seconds / alone[run].seconds);
    const double ratio = median(ratios);
    const auto temporaryRatio
        = [&](const Run& run) { return double(run.temporaryPeak) / double(results.archiveBytes); };
    std::printf("%-32s %9.1f %8.3f %9.3f %8.3f %7.3f %+8.1f%% %9.1f %9.1f %8.2f %8.2f\n", vault,
                double(results.archiveBytes) / megabyte, medianOf(link, &Run::seconds),
                medianOf(link, &Run::receivingSeconds), medianOf(alone, &Run::seconds), ratio, (ratio - 1) * 100,
                highestOf(link, [](const Run& run) { return run.growthMiB; }),
                highestOf(alone, [](const Run& run) { return run.growthMiB; }), highestOf(link, temporaryRatio),
                highestOf(alone, temporaryRatio));
}

} // namespace link_push_bench

using namespace link_push_bench;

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
    std::vector<Results> results;
    for (const VaultPlan& plan : plans) {
        const Seeded seeded = madeVault(plan);
        results.push_back(measure(seeded, repetitions));
        settle();
    }

    std::printf("\nMedians of %d run%s; the peaks are the highest of all runs. link: the phone's push from its "
                "begin until the result went out, receiving: its part until the restore began; alone: staging and "
                "commit of the same file; ratio: the median of each link run over the lone staging of its turn; "
                "peak: resident memory above the start; tmp: the temporary folder's highest size over the "
                "archive's. Goals: under 15%% added, peak not growing with the archive, tmp under 2.1x.\n\n",
                repetitions, repetitions == 1 ? "" : "s");
    std::printf("%-32s %9s %8s %9s %8s %7s %9s %9s %9s %8s %8s\n", "vault", "MB", "link s", "receive s", "alone s",
                "ratio", "added", "peak MiB", "alone MiB", "tmp", "alone");
    for (size_t set = 0; set < results.size(); ++set)
        report(plans[set].name, results[set]);
    return 0;
}
