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
#include "IsolatedBench.h"
#include "common/UuidText.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupManifest.h"
#include "services/backup/BackupService.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr quint64 megabyte = 1000 * 1000;
// The archive's own chunk size, which the raw baselines use too.
constexpr qsizetype chunkSize = 1 << 20;

// Ends the bench from its main process; the temporary folder goes with it. Child processes end
// with _exit instead, so that they never remove it.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// One archive's worth of the vault: the manifest, whose inventory names the vault files in
// archive order, and the size of each entry.
struct Contents
{
    QByteArray manifestFile;
    quint64 plainBytes = 0;
    std::vector<quint64> entrySizes;
};

const QTemporaryDir& benchFolder()
{
    static const QTemporaryDir folder(
        QFile::decodeName(std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str())
        + QStringLiteral("/backup-archive-bench-XXXXXX"));
    return folder;
}

QString folder()
{
    return benchFolder().path();
}

QString archivePath()
{
    return folder() + QStringLiteral("/archive.moravelle");
}

QString plainPath()
{
    return folder() + QStringLiteral("/plain-write");
}

// Removes what the last measurement wrote and has the file system finish its work (the discards
// of the freed blocks too, where the disk is mounted to issue them), so that the next measurement
// pays only for its own.
void settle()
{
    QFile::remove(archivePath());
    QFile::remove(plainPath());
    const int handle = ::open(QFile::encodeName(folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0 || ::syncfs(handle) != 0)
        fail("syncfs");
    ::close(handle);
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

// Bytes that neither compress nor repeat; how random they are does not matter to the cipher.
void fill(char* data, qsizetype size, std::mt19937_64& random)
{
    qsizetype at = 0;
    for (; at + 8 <= size; at += 8) {
        const quint64 value = random();
        std::memcpy(data + at, &value, 8);
    }
    for (; at < size; ++at)
        data[at] = static_cast<char>(random());
}

// Seals one vault file as the vault does, and adds its inventory row.
void addFile(BackupManifest& manifest, BackupManifest::ContentType type, const QString& name, const QUuid& owner,
             quint64 size, std::mt19937_64& random)
{
    QByteArray plain(static_cast<qsizetype>(size), Qt::Uninitialized);
    fill(plain.data(), plain.size(), random);
    const QString path = type == BackupManifest::ContentType::document
        ? documentImageURL(name)
        : photoFileURL(name, type == BackupManifest::ContentType::photoThumbnail);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encryptData(plain, vaultKey())) < 0)
        qFatal("cannot write %s", qPrintable(path));
    manifest.inventory.append({ BackupManifest::entryName(type, name), static_cast<qint64>(size),
                                QCryptographicHash::hash(plain, QCryptographicHash::Sha256), type,
                                UuidText::format(owner) });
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
    const auto between
        = [&](quint64 low, quint64 high) { return std::uniform_int_distribution<quint64>(low, high)(random); };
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
        BackupManifest::Photo photo;
        photo.id = QUuid::createUuid();
        photo.name = QStringLiteral("IMG_%1").arg(order);
        photo.imageFileName = UuidText::random();
        photo.thumbnailFileName = UuidText::random();
        photo.byteCount = static_cast<qint64>(between(2 * megabyte, 5 * megabyte));
        photo.pixelWidth = 4032;
        photo.pixelHeight = 3024;
        photo.createdAt = created(order);
        photo.order = order;
        const quint64 thumbnailSize = between(40000, 120000);
        addFile(manifest, BackupManifest::ContentType::photo, photo.imageFileName, photo.id,
                static_cast<quint64>(photo.byteCount), random);
        addFile(manifest, BackupManifest::ContentType::photoThumbnail, photo.thumbnailFileName, photo.id, thumbnailSize,
                random);
        total += static_cast<quint64>(photo.byteCount) + thumbnailSize;
        manifest.photos.append(photo);

        BackupManifest::Document document;
        document.id = QUuid::createUuid();
        document.kindRawValue = QStringLiteral("Passport");
        document.name = QStringLiteral("Document %1").arg(order);
        document.idNumber = QStringLiteral("L898902C3");
        document.expiryDate = QStringLiteral("2031-04-15");
        document.createdAt = created(order);
        document.order = order;
        for (quint64 page = 0, pages = between(1, 2); page < pages; ++page) {
            const quint64 size = between(300000, 1200000);
            document.imageFileNames.append(UuidText::random());
            addFile(manifest, BackupManifest::ContentType::document, document.imageFileNames.last(), document.id, size,
                    random);
            total += size;
        }
        manifest.documents.append(document);
    }
    return { *small, manifest.toJson() };
}

// What a measurement reports from its own process.
struct Measured
{
    double seconds = 0;
    // User and system time: what is left of `seconds` went on waiting for the disk.
    double processorSeconds = 0;
    quint64 bytes = 0;
    // Peak resident memory, and how far it rose over what the process held when the work began.
    double peakMiB = 0;
    double growthMiB = 0;
    bool ok = false;
};

// A child process with a pipe from it to this one: in the child `pid` is 0 and `fd` the end it
// writes; here `pid` is the child's and `fd` the end this side reads.
struct Forked
{
    pid_t pid;
    int fd;
};
Forked forkWithPipe()
{
    int channel[2];
    if (::pipe(channel) != 0)
        fail("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        fail("fork");
    ::close(channel[child == 0 ? 0 : 1]);
    return { child, channel[child == 0 ? 1 : 0] };
}

// Runs `work` in a child process, so that its peak memory is its own; `work` returns the bytes it
// handled.
Measured isolated(const std::function<quint64()>& work)
{
    const auto [child, channel] = forkWithPipe();
    if (child == 0) {
        Measured result;
        try {
            std::ofstream("/proc/self/clear_refs") << "5";
            const double start = residentMiB("VmRSS:");
            const auto began = std::chrono::steady_clock::now();
            result.bytes = work();
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            result.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            result.peakMiB = residentMiB("VmHWM:");
            result.growthMiB = result.peakMiB - start;
            result.ok = true;
        } catch (const Error& error) {
            std::fprintf(stderr, "failed: %s\n", qPrintable(error.localizedDescription()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
        [[maybe_unused]] const ssize_t written = ::write(channel, &result, sizeof result);
        ::_exit(result.ok ? 0 : 1);
    }
    Measured result;
    if (::read(channel, &result, sizeof result) != sizeof result)
        result.ok = false;
    ::close(channel);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!result.ok)
        fail("a measurement failed");
    return result;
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

// AES-256-GCM through EVP alone: a context, a fresh nonce and a tag per entry, 1 MiB at a time.
quint64 rawSeal(const Contents& contents)
{
    QByteArray plain(chunkSize, Qt::Uninitialized);
    QByteArray cipher(chunkSize, Qt::Uninitialized);
    std::mt19937_64 random(7);
    fill(plain.data(), plain.size(), random);
    unsigned char nonce[12];
    unsigned char tag[16];
    for (const quint64 size : contents.entrySizes) {
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        RAND_bytes(nonce, sizeof nonce);
        int length = 0;
        bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, archiveKey().data(), nonce) == 1;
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
    }
    return contents.plainBytes;
}

// The same amount written to the same folder in the same chunk size, then fsync.
quint64 plainWrite(const Contents& contents)
{
    const QByteArray path = QFile::encodeName(plainPath());
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    std::mt19937_64 random(11);
    fill(chunk.data(), chunk.size(), random);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("open");
    for (quint64 left = contents.plainBytes; left > 0;) {
        const auto count = static_cast<size_t>(std::min<quint64>(left, chunkSize));
        const ssize_t written = ::write(fd, chunk.constData(), count);
        if (written <= 0)
            throw std::runtime_error("write");
        left -= static_cast<quint64>(written);
    }
    if (::fsync(fd) != 0)
        throw std::runtime_error("fsync");
    ::close(fd);
    return contents.plainBytes;
}

double megabytesPerSecond(const Measured& m)
{
    return static_cast<double>(m.bytes) / static_cast<double>(megabyte) / m.seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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
    {
        const auto [child, channel] = forkWithPipe();
        if (child == 0) {
            const auto [small, large] = makeVault();
            for (const QByteArray& manifest : { small, large }) {
                const QByteArray sized = QByteArray::number(manifest.size()) + '\n' + manifest;
                for (qsizetype at = 0; at < sized.size();) {
                    const ssize_t written = ::write(channel, sized.constData() + at, size_t(sized.size() - at));
                    if (written <= 0)
                        ::_exit(1);
                    at += written;
                }
            }
            ::_exit(0);
        }
        QByteArray received;
        char buffer[65536];
        for (ssize_t got; (got = ::read(channel, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno != EINTR)
                fail("read");
            if (got > 0)
                received.append(buffer, got);
        }
        ::close(channel);
        for (qsizetype at = 0; at < received.size();) {
            const qsizetype newline = received.indexOf('\n', at);
            const qsizetype size = received.mid(at, newline - at).toLongLong();
            vault.push_back(contentsOf(received.mid(newline + 1, size)));
            at = newline + 1 + size;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || vault.size() != 2)
            fail("the vault could not be written");
    }
    // The vault files on disk before the clock starts, so that no measurement pays for them.
    settle();
    const Contents& small = vault[0];
    const Contents& large = vault[1];
    std::printf("The 100 MB archive: %zu entries, %.1f MB; the 1 GB archive: %zu entries, %.1f MB\n\n",
                small.entrySizes.size(), double(small.plainBytes) / megabyte, large.entrySizes.size(),
                double(large.plainBytes) / megabyte);

    using Side = std::pair<const char*, std::function<Measured()>>;
    const std::vector<Side> sides = {
        { "plain write + fsync", [&] { return isolated([&] { return plainWrite(large); }); } },
        { "raw AES-256-GCM", [&] { return isolated([&] { return rawSeal(large); }); } },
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
            settle();
        }
        const Measured smallWrite = isolated([&] { return writeArchive(small); });
        const Measured smallRead = isolated([&] { return readArchive(small); });
        settle();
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
