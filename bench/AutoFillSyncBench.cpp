// One AutoFill synchronisation of 10,000 and of 100,000 logins (open the sealed fields, build the
// credentials, seal the snapshot, write it), on a store file that was just opened and on one whose
// records the context already holds; beside it, in the same run, the raw floor of that work: the
// same rows read with plain SQLite statements, the same fields opened with one OpenSSL context, a
// buffer of the snapshot's size sealed and written with fsync and rename, on one thread. Then the
// sealing of the suggestions that the synchronisation hands on. Prints the median of several
// interleaved runs of each. Goals: 10,000 under 50 ms, 100,000 under 500 ms.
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
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace {

struct Size
{
    int records;
    int runs;
    double goalMs;
};
constexpr Size sizes[] = { { 10'000, 7, 50 }, { 100'000, 5, 500 } };

double milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process (all threads), which the load of other programs does not
// inflate the way it does wall time.
double cpuMilliseconds(const std::function<void()>& work)
{
    timespec start {}, end {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    const char* services[] = { "GitHub", "my bank", "ebay", "https://shop.example.org", "Work mail", "reddit" };
    auto& context = container.mainContext();
    for (int i = 0; i < recordCount; ++i) {
        const QString service
            = QString::fromLatin1(services[i % 6]) + (i % 3 ? QStringLiteral(" %1").arg(i) : QString());
        std::optional<QByteArray> totp;
        if (i % 4 == 0)
            totp = encryptString(
                QStringLiteral("otpauth://totp/Site:user%1?secret=JBSWY3DPEHPK3PXP&issuer=Site").arg(i));
        auto item = std::make_shared<PassItem>(encryptString(service), encryptString(QString()),
                                               encryptString(QStringLiteral("user%1@example.org").arg(i)),
                                               encryptString(QStringLiteral("correct horse battery %1").arg(i)),
                                               encryptString(QStringLiteral("note")), totp, nullptr, Clock::now(),
                                               std::nullopt, i);
        context.insert(item);
    }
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
    for (const Size& size : sizes) {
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

        std::vector<double> cold, warm, cpu, raw, identities;
        for (int run = 0; run < size.runs; ++run) {
            sync.start(makeVaultContainer(ModelConfiguration::atPath(storePath)));
            cold.push_back(milliseconds([&] { sync.sync(); }));
            warm.push_back(milliseconds([&] { sync.sync(); }));
            cpu.push_back(cpuMilliseconds([&] { sync.sync(); }));
            raw.push_back(milliseconds([&] { rawSync(storePath, rawPath, snapshotSize, key); }));
        }
        QCoreApplication::processEvents();
        SealedCredentialIdentityStore sealed;
        for (int run = 0; run < size.runs; ++run)
            identities.push_back(milliseconds([&] { sealed.replaceCredentialIdentities(identityStore->identities); }));

        const int n = size.records;
        std::printf("AutoFill sync of %d logins (snapshot %lld bytes), median of %d runs:\n", n,
                    static_cast<long long>(snapshotSize), size.runs);
        std::printf("  store just opened:       %7.1f ms (goal < %.0f ms)\n", median(cold), size.goalMs);
        std::printf("  records already loaded:  %7.1f ms (goal < %.0f ms)\n", median(warm), size.goalMs);
        std::printf("  raw SQLite + OpenSSL:    %7.1f ms (one thread, no JSON; ratio just opened / raw %.1f)\n",
                    median(raw), median(cold) / median(raw));
        std::printf("  processor time, all threads, records loaded: %.1f ms\n", median(cpu));
        std::printf("  sealing and writing its %lld suggestions: %.1f ms\n",
                    static_cast<long long>(identityStore->identities.size()), median(identities));
        metGoals = metGoals && median(cold) < size.goalMs;
    }
    return metGoals ? 0 : 1;
}
