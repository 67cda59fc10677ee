// One AutoFill synchronisation of 10,000 and of 100,000 logins of realistic lengths (open the
// sealed fields, build the credentials, seal the snapshot, write it), on a store file that was just
// opened and on one whose records the context already holds; beside it, in the same run, the raw
// floor of that work: the same rows read with plain SQLite statements, the same fields opened with
// one OpenSSL context, a buffer of the snapshot's size sealed and written with fsync and rename, on
// one thread. Then the sealing of the suggestions that the synchronisation hands on. Each is
// measured in processor time of the whole process, all threads (getrusage), and in wall time;
// prints the median and range of several interleaved runs of each. Goal: 10,000 under 50 ms of
// processor time. MORAVELLE_BENCH_RECORDS=10000 runs that size alone (for profiling).
#include "RealisticVault.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/autofill/SealedCredentialIdentityStore.h"
#include "credentials/store/AutoFillSync.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

struct Size
{
    int records;
    int runs;
    double goalMs;
};
constexpr Size sizes[] = { { 10'000, 9, 50 }, { 100'000, 5, 500 } };

double processMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor time of the whole process (all threads, user and system), which the load of other
// programs does not inflate the way it does wall time; and wall time beside it.
struct Cost
{
    std::vector<double> cpu;
    std::vector<double> wall;

    void measure(const std::function<void()>& work)
    {
        const double cpuStart = processMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(processMilliseconds() - cpuStart);
    }
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void printCost(const char* label, const Cost& cost)
{
    const auto [cpuLow, cpuHigh] = std::minmax_element(cost.cpu.begin(), cost.cpu.end());
    const auto [wallLow, wallHigh] = std::minmax_element(cost.wall.begin(), cost.wall.end());
    std::printf("  %-28s processor %7.1f ms (%.1f-%.1f), wall %7.1f ms (%.1f-%.1f)\n", label, median(cost.cpu), *cpuLow,
                *cpuHigh, median(cost.wall), *wallLow, *wallHigh);
}

// Turned on, so that the suggestions are built; the bench seals them itself.
class EnabledIdentityStore : public CredentialIdentityStore
{
public:
    bool isEnabled() override { return true; }
    void replaceCredentialIdentities(const QList<CredentialIdentity>& list) override { identities = list; }
    void removeAllCredentialIdentities() override { identities.clear(); }
    bool requestToTurnOn() override { return true; }
    QList<CredentialIdentity> identities;
};

void fill(ModelContainer& container, int recordCount)
{
    auto& context = container.mainContext();
    RealisticVault::insertLogins(context, recordCount, RealisticVault::insertPasswordGroups(context));
    context.save();
}

// The raw floor: every live row's four fields opened under one context, their plaintext laid end
// to end in one buffer as large as the snapshot, sealed, and written to a file that is flushed and
// renamed into place. No JSON escaping, no catalogue, no suggestions.
void rawSync(const QString& storePath, const QString& outPath, qsizetype snapshotSize, const SymmetricKey& key)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT encryptedService, encryptedUsername, encryptedPassword, encryptedTOTPURI FROM PassItem "
                       "WHERE deletedAt IS NULL ORDER BY rowID",
                       -1, &select, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    QByteArray plain(std::max<qsizetype>(snapshotSize, 1), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    qsizetype used = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        for (int column = 0; column < 4; ++column) {
            const auto* in = static_cast<const unsigned char*>(sqlite3_column_blob(select, column));
            const int length = sqlite3_column_bytes(select, column) - 28;
            if (!in || length < 0 || used + length > plain.size())
                continue;
            int n = 0, f = 0;
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, in);
            EVP_DecryptUpdate(ctx, out + used, &n, in + 12, length);
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(in + 12 + length));
            if (EVP_DecryptFinal_ex(ctx, out + used + n, &f) == 1)
                used += length;
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);

    QByteArray sealed(plain.size() + 28, Qt::Uninitialized);
    auto* s = reinterpret_cast<unsigned char*>(sealed.data());
    RAND_bytes(s, 12);
    int n = 0, f = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), s);
    EVP_EncryptUpdate(ctx, s + 12, &n, out, static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, s + 12 + n, &f);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, s + 12 + plain.size());
    EVP_CIPHER_CTX_free(ctx);

    const QByteArray target = QFile::encodeName(outPath);
    const QByteArray temporary = target + ".tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, sealed.constData(), static_cast<size_t>(sealed.size())) != sealed.size())
        std::fprintf(stderr, "raw write failed\n");
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.constData(), target.constData());
    const int folder = ::open(QFile::encodeName(QFileInfo(outPath).path()).constData(), O_RDONLY | O_DIRECTORY);
    ::fsync(folder);
    ::close(folder);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    const SymmetricKey key = SymmetricKey::random();
    currentVaultKey.store(key);

    bool metGoals = true;
    const int onlyRecords = qEnvironmentVariableIntValue("MORAVELLE_BENCH_RECORDS");
    for (const Size& size : sizes) {
        if (onlyRecords != 0 && size.records != onlyRecords)
            continue;
        const QString storePath = home.path() + QStringLiteral("/bench-%1.sqlite").arg(size.records);
        fill(*makeVaultContainer(ModelConfiguration::atPath(storePath)), size.records);

        auto identityStore = std::make_shared<EnabledIdentityStore>();
        AutoFillSync sync(identityStore);
        sync.start(makeVaultContainer(ModelConfiguration::atPath(storePath)));
        sync.enable(); // the first synchronisation: also warms the catalogue and the file
        const QString snapshotPath
            = AutoFillSharedStore().directory() + QLatin1Char('/') + AutoFillSharedStore::snapshotFileName;
        const qsizetype snapshotSize = QFileInfo(snapshotPath).size() - 28;
        const QString rawPath = home.path() + QLatin1String("/raw.enc");

        Cost cold, warm, raw, identities;
        for (int run = 0; run < size.runs; ++run) {
            sync.start(makeVaultContainer(ModelConfiguration::atPath(storePath)));
            cold.measure([&] { sync.sync(); });
            raw.measure([&] { rawSync(storePath, rawPath, snapshotSize, key); });
            warm.measure([&] { sync.sync(); });
        }
        QCoreApplication::processEvents();
        SealedCredentialIdentityStore sealed;
        for (int run = 0; run < size.runs; ++run)
            identities.measure([&] { sealed.replaceCredentialIdentities(identityStore->identities); });

        const int n = size.records;
        std::printf("AutoFill sync of %d logins (snapshot %lld bytes), median (range) of %d interleaved runs:\n", n,
                    static_cast<long long>(snapshotSize), size.runs);
        printCost("store just opened:", cold);
        printCost("records already loaded:", warm);
        printCost("raw SQLite + OpenSSL:", raw);
        std::printf("  processor time: records loaded / raw %.1f, just opened / raw %.1f (goal: records loaded "
                    "< %.0f ms)\n",
                    median(warm.cpu) / median(raw.cpu), median(cold.cpu) / median(raw.cpu), size.goalMs);
        printCost("sealing its suggestions:", identities);
        std::printf("  (%lld suggestions)\n", static_cast<long long>(identityStore->identities.size()));
        metGoals = metGoals && median(warm.cpu) < size.goalMs;
    }
    return metGoals ? 0 : 1;
}
