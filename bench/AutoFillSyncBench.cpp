// One AutoFill synchronisation of 10,000 logins (open the sealed fields, build the credentials,
// seal the snapshot, write it), on a store file that was just opened and on one whose records the
// context already holds; then the sealing of the suggestions that the synchronisation hands on.
// Prints the median of several runs of each. Goal: under 150 ms.
#include "credentials/autofill/SealedCredentialIdentityStore.h"
#include "credentials/store/AutoFillSync.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int recordCount = 10'000;
constexpr int runs = 7;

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

void fill(ModelContainer& container)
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

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    currentVaultKey.store(SymmetricKey::random());

    const QString storePath = home.path() + QLatin1String("/bench.sqlite");
    fill(*makeVaultContainer(ModelConfiguration::atPath(storePath)));

    auto identityStore = std::make_shared<EnabledIdentityStore>();
    AutoFillSync sync(identityStore);
    auto container = makeVaultContainer(ModelConfiguration::atPath(storePath));
    sync.start(container);
    sync.enable(); // the first synchronisation: also warms the catalogue and the file

    std::vector<double> cold, warm, cpu, identities;
    for (int run = 0; run < runs; ++run) {
        sync.start(makeVaultContainer(ModelConfiguration::atPath(storePath)));
        cold.push_back(milliseconds([&] { sync.sync(); }));
        warm.push_back(milliseconds([&] { sync.sync(); }));
        cpu.push_back(cpuMilliseconds([&] { sync.sync(); }));
    }
    QCoreApplication::processEvents();
    SealedCredentialIdentityStore sealed;
    for (int run = 0; run < runs; ++run)
        identities.push_back(milliseconds([&] { sealed.replaceCredentialIdentities(identityStore->identities); }));

    std::printf("AutoFill sync of %d logins, store just opened: %.1f ms (goal < 150 ms)\n", recordCount, median(cold));
    std::printf("AutoFill sync of %d logins, records already loaded: %.1f ms (goal < 150 ms)\n", recordCount,
                median(warm));
    std::printf("Processor time of one sync, all threads: %.1f ms\n", median(cpu));
    std::printf("Sealing and writing its %lld suggestions: %.1f ms\n",
                static_cast<long long>(identityStore->identities.size()), median(identities));
    return median(cold) < 150 ? 0 : 1;
}
