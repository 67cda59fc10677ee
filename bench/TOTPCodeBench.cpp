// One-time codes for a codes screen of 500 accounts, recomputed every second, beside the same
// codes made with OpenSSL's one-shot HMAC call. The screen turns each login's sealed URI back into
// an account, so that read is measured with the code; the goal (500 codes under 0.3 ms including
// the account read) is printed at the end. 100,000 accounts show how the read scales.
#include "MillisecondReporter.h"
#include "credentials/store/PassItemTOTP.h"
#include "credentials/store/PassItemTOTPCache.h"
#include "credentials/totp/TOTPAccount.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <string>
#include <vector>

namespace {

constexpr int screenAccounts = 500;

const Timestamp benchNow = Timestamp::fromUnixSeconds(1'700'000'000);

const SymmetricKey& benchKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

std::vector<QString> storedURIs(TOTPAlgorithm algorithm, int secretBytes, int count = screenAccounts)
{
    std::vector<QString> uris;
    for (int i = 0; i < count; ++i) {
        TOTPAccount account;
        account.issuer = QStringLiteral("Service %1").arg(i);
        account.account = QStringLiteral("user%1@example.com").arg(i);
        account.secret = QByteArray(secretBytes, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char*>(account.secret.data()), secretBytes);
        account.algorithm = algorithm;
        uris.push_back(account.uri());
    }
    return uris;
}

// Logins with sealed SHA-1 accounts, made once per size.
const std::vector<std::unique_ptr<PassItem>>& logins(int count)
{
    static std::map<int, std::vector<std::unique_ptr<PassItem>>> made;
    std::vector<std::unique_ptr<PassItem>>& items = made[count];
    if (items.empty()) {
        for (const QString& uri : storedURIs(TOTPAlgorithm::sha1, 20, count))
            items.push_back(std::make_unique<PassItem>(std::nullopt, std::nullopt, QByteArray(), QByteArray(),
                                                       QByteArray(), encryptString(uri)));
    }
    return items;
}

void codesOnly(benchmark::State& state, TOTPAlgorithm algorithm, int secretBytes)
{
    std::vector<TOTPAccount> accounts;
    for (const QString& uri : storedURIs(algorithm, secretBytes))
        accounts.push_back(TOTPAccount::parse(uri));
    for (auto _ : state) {
        for (const TOTPAccount& account : accounts) {
            const std::uint64_t counter = TOTPAccount::counter(benchNow, account.period);
            benchmark::DoNotOptimize(TOTPAccount::code(account.secret, counter, account.digits, account.algorithm));
        }
    }
    state.SetItemsProcessed(state.iterations() * screenAccounts);
}

// The raw baseline: OpenSSL's one-shot HMAC and the truncation, nothing else.
void codesRaw(benchmark::State& state)
{
    std::vector<TOTPAccount> accounts;
    for (const QString& uri : storedURIs(TOTPAlgorithm::sha1, 20))
        accounts.push_back(TOTPAccount::parse(uri));
    const std::uint64_t counter = TOTPAccount::counter(benchNow, 30);
    unsigned char message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
    for (auto _ : state) {
        for (const TOTPAccount& account : accounts) {
            unsigned char mac[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            HMAC(EVP_sha1(), account.secret.constData(), static_cast<int>(account.secret.size()), message,
                 sizeof message, mac, &length);
            const unsigned offset = mac[length - 1] & 0x0F;
            const std::uint32_t value = (std::uint32_t(mac[offset] & 0x7F) << 24)
                | (std::uint32_t(mac[offset + 1]) << 16) | (std::uint32_t(mac[offset + 2]) << 8) | mac[offset + 3];
            char text[16];
            std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(value % 1000000));
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * screenAccounts);
}

void parseAndCode(benchmark::State& state, TOTPAlgorithm algorithm, int secretBytes)
{
    const std::vector<QString> uris = storedURIs(algorithm, secretBytes);
    for (auto _ : state) {
        for (const QString& uri : uris) {
            const TOTPAccount account = TOTPAccount::parse(uri);
            const std::uint64_t counter = TOTPAccount::counter(benchNow, account.period);
            benchmark::DoNotOptimize(TOTPAccount::code(account.secret, counter, account.digits, account.algorithm));
        }
    }
    state.SetItemsProcessed(state.iterations() * screenAccounts);
}

// Each login's account opened and parsed again on every refresh.
void readEveryTimeAndCode(benchmark::State& state)
{
    const auto& items = logins(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& item : items) {
            const std::optional<TOTPAccount> account = totpAccount(*item);
            const std::uint64_t counter = TOTPAccount::counter(benchNow, account->period);
            benchmark::DoNotOptimize(TOTPAccount::code(account->secret, counter, account->digits, account->algorithm));
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What the screen does: each login's account through the cache, parsed once per change.
void readAndCode(benchmark::State& state)
{
    const auto& items = logins(static_cast<int>(state.range(0)));
    PassItemTOTPCache cache;
    for (const auto& item : items)
        cache.account(*item);
    for (auto _ : state) {
        for (const auto& item : items)
            benchmark::DoNotOptimize(cache.code(*item, benchNow));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Each iteration is one refresh of the whole screen; items/s is codes per second.
BENCHMARK(codesRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(codesOnly, sha1, TOTPAlgorithm::sha1, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(codesOnly, sha512, TOTPAlgorithm::sha512, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseAndCode, sha1, TOTPAlgorithm::sha1, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseAndCode, sha512, TOTPAlgorithm::sha512, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK(readEveryTimeAndCode)->Arg(screenAccounts)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(readAndCode)->Arg(screenAccounts)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    currentVaultKey.store(benchKey());
    benchmark::Initialize(&argc, argv);
    MillisecondReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto figure = [&](const std::string& name) {
        return reporter.milliseconds.count(name) ? reporter.milliseconds[name] : -1.0;
    };
    std::printf("\n500 codes, raw one-shot HMAC:          %8.3f ms\n", figure("codesRaw"));
    std::printf("500 codes, accounts parsed before:    %8.3f ms\n", figure("codesOnly/sha1"));
    std::printf("500 codes, each account read again:   %8.3f ms\n", figure("readEveryTimeAndCode/500"));
    const double read = figure("readAndCode/500");
    if (read >= 0)
        std::printf("500 codes with the account read:      %8.3f ms (goal under 0.3 ms): %s\n", read,
                    read < 0.3 ? "met" : "NOT met");
    currentVaultKey.clear();
    benchmark::Shutdown();
}
