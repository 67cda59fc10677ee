#pragma once

#include "IsolatedBench.h"
#include "RealisticVault.h"
#include "common/Error.h"
#include "common/UuidText.h"
#include "services/backup/BackupManifest.h"
#include "services/backup/BackupService.h"
#include "services/backup/restore/BackupRestore.h"
#include "services/backup/restore/RestoreCommit.h"
#include "support/Completion.h"
#include "support/IsolatedHome.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// What the backup benchmarks share: vault files made as a vault holds them, every measurement in a
// process of its own with its peak memory, and the raw work an archive is compared with.
namespace BackupBench {

inline constexpr quint64 megabyte = 1000 * 1000;
// The archive's own chunk size, which the raw baselines use too.
inline constexpr qsizetype chunkSize = 1 << 20;

// Ends the bench from its main process, where temporary folders go with it. Child processes end
// with _exit instead, so that they never remove them.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Bytes that neither compress nor repeat; how random they are does not matter to the cipher.
inline void fill(char* data, qsizetype size, std::mt19937_64& random)
{
    qsizetype at = 0;
    for (; at + 8 <= size; at += 8) {
        const quint64 value = random();
        std::memcpy(data + at, &value, 8);
    }
    for (; at < size; ++at)
        data[at] = static_cast<char>(random());
}

// A photo of 2 to 5 MB with its thumbnail, and a document of one or two pages of 0.3 to 1.2 MB:
// what a vault of scans holds, one of each at a time.
struct ScanFiles
{
    quint64 photo = 0;
    quint64 thumbnail = 0;
    std::vector<quint64> pages;

    quint64 total() const
    {
        quint64 sum = photo + thumbnail;
        for (const quint64 page : pages)
            sum += page;
        return sum;
    }
};

inline ScanFiles nextScanFiles(std::mt19937_64& random)
{
    const auto between
        = [&](quint64 low, quint64 high) { return std::uniform_int_distribution<quint64>(low, high)(random); };
    ScanFiles files;
    files.photo = between(2 * megabyte, 5 * megabyte);
    files.thumbnail = between(40000, 120000);
    for (quint64 page = 0, pages = between(1, 2); page < pages; ++page)
        files.pages.push_back(between(300000, 1200000));
    return files;
}

// Seals one vault file of `size` random bytes in its place as the vault does, and adds its
// inventory row.
inline void addFile(BackupManifest& manifest, BackupManifest::ContentType type, const QString& name, const QUuid& owner,
                    quint64 size, std::mt19937_64& random, const SymmetricKey& vaultKey)
{
    QByteArray plain(static_cast<qsizetype>(size), Qt::Uninitialized);
    fill(plain.data(), plain.size(), random);
    const QString path = type == BackupManifest::ContentType::document
        ? documentImageURL(name)
        : photoFileURL(name, type == BackupManifest::ContentType::photoThumbnail);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encryptData(plain, vaultKey)) < 0)
        qFatal("cannot write %s", qPrintable(path));
    manifest.inventory.append({ BackupManifest::entryName(type, name), static_cast<qint64>(size),
                                QCryptographicHash::hash(plain, QCryptographicHash::Sha256), type,
                                UuidText::format(owner) });
}

// Runs `work` in a child process and returns what it gave; the bench ends when the child fails.
// Anything the parent made before is the child's too, so the parent stays small and leaves the
// vaults, stores and threads to its children.
inline QByteArray inChild(const std::function<QByteArray()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        fail("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        ::close(channel[0]);
        QByteArray result;
        bool ok = false;
        try {
            result = work();
            ok = true;
        } catch (const Error& error) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(error.localizedDescription()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
        for (qsizetype at = 0; ok && at < result.size();) {
            const ssize_t written = ::write(channel[1], result.constData() + at, size_t(result.size() - at));
            if (written <= 0)
                ::_exit(1);
            at += written;
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray received;
    char buffer[65536];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR)
            fail("read");
        if (got > 0)
            received.append(buffer, got);
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("a child process failed");
    return received;
}

// What a measurement reports from its own process.
struct Measured
{
    double seconds = 0;
    // User and system time of every thread: what is left of `seconds` went on waiting for the disk.
    double processorSeconds = 0;
    quint64 bytes = 0;
    // Peak resident memory, and how far it rose over what the process held when the work began.
    double peakMiB = 0;
    double growthMiB = 0;
};

// Runs `prepare`, then times `work` in a child process, so that its peak memory is its own; `work`
// returns the bytes it handled. What `prepare` sets up (an application object, an open store)
// counts neither to the time nor to the rise.
inline Measured isolated(const std::function<quint64()>& work, const std::function<void()>& prepare = {})
{
    const QByteArray result = inChild([&] {
        if (prepare)
            prepare();
        Measured measured;
        rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double start = residentMiB("VmRSS:");
        const auto began = std::chrono::steady_clock::now();
        measured.bytes = work();
        measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
        measured.processorSeconds
            = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
        measured.peakMiB = residentMiB("VmHWM:");
        measured.growthMiB = measured.peakMiB - start;
        return QByteArray(reinterpret_cast<const char*>(&measured), sizeof measured);
    });
    if (result.size() != sizeof(Measured))
        fail("a measurement gave no result");
    Measured measured;
    std::memcpy(&measured, result.constData(), sizeof measured);
    return measured;
}

// Has the file system of `folder` finish its work (the discards of freed blocks too, where the
// disk is mounted to issue them), so that the next measurement pays only for its own.
inline void syncFileSystem(const QString& folder)
{
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0 || ::syncfs(handle) != 0)
        fail("syncfs");
    ::close(handle);
}

// AES-256-GCM through EVP alone over entries of these sizes: a context, a fresh nonce and a tag per
// entry, 1 MiB at a time.
inline quint64 rawSeal(const std::vector<quint64>& entrySizes, const SymmetricKey& key)
{
    QByteArray plain(chunkSize, Qt::Uninitialized);
    QByteArray cipher(chunkSize, Qt::Uninitialized);
    std::mt19937_64 random(7);
    fill(plain.data(), plain.size(), random);
    unsigned char nonce[12];
    unsigned char tag[16];
    quint64 total = 0;
    for (const quint64 size : entrySizes) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        RAND_bytes(nonce, sizeof nonce);
        int length = 0;
        bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1;
        for (quint64 left = size; ok && left > 0;) {
            const int count = static_cast<int>(std::min<quint64>(left, chunkSize));
            ok = EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(cipher.data()), &length,
                                   reinterpret_cast<const unsigned char*>(plain.constData()), count)
                == 1;
            left -= static_cast<quint64>(count);
        }
        ok = ok && EVP_EncryptFinal_ex(context, tag, &length) == 1
            && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) == 1;
        EVP_CIPHER_CTX_free(context);
        if (!ok)
            throw std::runtime_error("EVP failed");
        total += size;
    }
    return total;
}

// `bytes` written to a new file at `path` in the archive's chunk size, then fsync.
inline quint64 plainWrite(const QString& path, quint64 bytes)
{
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    std::mt19937_64 random(11);
    fill(chunk.data(), chunk.size(), random);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("open");
    for (quint64 left = bytes; left > 0;) {
        const auto count = static_cast<size_t>(std::min<quint64>(left, chunkSize));
        const ssize_t written = ::write(fd, chunk.constData(), count);
        if (written <= 0)
            throw std::runtime_error("write");
        left -= static_cast<quint64>(written);
    }
    if (::fsync(fd) != 0)
        throw std::runtime_error("fsync");
    ::close(fd);
    return bytes;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The vaults of the service's benches: made in a real store, exported, and restored into an empty
// vault with another key, all in a temporary folder beside the bench.

inline const QString password = QStringLiteral("correct horse battery staple");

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

inline const QTemporaryDir& benchFolder()
{
    static const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    static const QTemporaryDir folder(QFile::decodeName(program.parent_path().c_str()) + u'/'
                                      + QFile::decodeName(program.filename().c_str()) + QStringLiteral("-XXXXXX"));
    return folder;
}

inline QString folder()
{
    return benchFolder().path();
}

// The home of the vault that is exported.
inline QString sourceHome()
{
    return folder() + QStringLiteral("/source");
}

// The home of the empty vault the archive is restored into.
inline QString restoreHome()
{
    return folder() + QStringLiteral("/restore");
}

inline QString archivePath()
{
    return folder() + QStringLiteral("/archive.moravelle");
}

inline QString plainPath()
{
    return folder() + QStringLiteral("/plain-write");
}

inline const SymmetricKey& sourceKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

inline const SymmetricKey& restoreKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

// What the last measurement left goes, and the disk finishes its work, so that the next one pays
// only for its own.
inline void settle()
{
    QFile::remove(plainPath());
    QDir(restoreHome()).removeRecursively();
    syncFileSystem(folder());
}

// An application object for the service's workers, in a child process, which keeps it to its end.
inline void startApplication(const QString& home)
{
    static int argc = 1;
    static char* argv[] = { program_invocation_short_name, nullptr };
    IsolatedHome::apply(home);
    new QCoreApplication(argc, argv);
}

// The vault of `home` under `key`, unlocked and opened as the program opens it.
inline std::shared_ptr<ModelContainer> openVault(const QString& home, const SymmetricKey& key)
{
    startApplication(home);
    currentVaultKey.store(key);
    return makeVaultContainer();
}

// One photo with its thumbnail and one document of its pages, as records and as sealed files.
inline void addScan(ModelContext& context, BackupManifest& files, const ScanFiles& sizes, qint64 order,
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
inline Seeded seed(const VaultPlan& plan)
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

    BackupManifest manifest = BackupService::makeManifest(context.storeFile(), *currentVaultKey.load());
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

inline quint64 exportVault(ModelContext& context, const Seeded& seeded, const BackupProgressCallback& progress = {})
{
    std::optional<WorkerOutcome<BackupService::ExportResult>> outcome;
    waitForFinished(BackupService::exportArchive(
        password, context, progress,
        [&](WorkerOutcome<BackupService::ExportResult> ended) { outcome = std::move(ended); }));
    const BackupService::ExportResult& exported = outcome.value().value();
    if (exported.itemCount != seeded.items || exported.blobCount != seeded.files
        || !QFile::rename(exported.url, archivePath()))
        throw std::runtime_error("the export made another archive than the vault holds");
    return seeded.bytes;
}

// `commitSeconds`, when given, gets the time the commit took.
inline quint64 restoreArchive(ModelContext& context, const Seeded& seeded, const BackupProgressCallback& progress = {},
                              double* commitSeconds = nullptr)
{
    const BackupStaging staging = BackupStaging::create();
    std::optional<WorkerOutcome<StagedRestore>> staged;
    waitForFinished(BackupService::stage(archivePath(), password, currentVaultKey.load(), staging, progress,
                                         [&](WorkerOutcome<StagedRestore> ended) { staged = std::move(ended); }));
    const auto began = std::chrono::steady_clock::now();
    const BackupService::RestoreCounts counts = BackupService::commit(staged.value().value(), context, {}, progress);
    if (commitSeconds)
        *commitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    staging.remove();
    if (counts.restored == 0 || counts.skipped != 0 || counts.conflicts != 0)
        throw std::runtime_error("the restore did not bring the archive into the empty vault");
    return seeded.bytes;
}

inline QByteArray serialized(const Seeded& seeded)
{
    QByteArray text;
    QTextStream out(&text);
    out << seeded.items << ' ' << seeded.files;
    for (const quint64 size : seeded.entrySizes)
        out << ' ' << size;
    out.flush();
    return text;
}

inline Seeded parsed(const QByteArray& text)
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

// The vault of `plan`, made in a child process, on disk before anything is measured.
inline Seeded madeVault(const VaultPlan& plan)
{
    std::printf("%s: making the vault under %s ...\n", plan.name, qPrintable(folder()));
    std::fflush(stdout);
    const Seeded seeded = parsed(inChild([&] { return serialized(seed(plan)); }));
    settle();
    std::printf("  %d records and groups, %d files, %.1f MB in the archive\n", seeded.items, seeded.files,
                double(seeded.bytes) / megabyte);
    return seeded;
}

} // namespace BackupBench
