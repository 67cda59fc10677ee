// One-time codes for a codes screen of 500 accounts, recomputed every second: each batch of 500
// must stay far below 500 ms (1 ms a code). Parsing the stored URI is measured with the code,
// since the screen turns each URI back into an account.
#include "credentials/totp/TOTPAccount.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>
#include <vector>

namespace {

constexpr int screenAccounts = 500;

std::vector<QString> storedURIs(TOTPAlgorithm algorithm, int secretBytes)
{
    std::vector<QString> uris;
    for (int i = 0; i < screenAccounts; ++i) {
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

void codesOnly(benchmark::State& state, TOTPAlgorithm algorithm, int secretBytes)
{
    std::vector<TOTPAccount> accounts;
    for (const QString& uri : storedURIs(algorithm, secretBytes))
        accounts.push_back(TOTPAccount::parse(uri));
    const Timestamp now = Timestamp::fromUnixSeconds(1'700'000'000);
    for (auto _ : state) {
        for (const TOTPAccount& account : accounts) {
            const std::uint64_t counter = TOTPAccount::counter(now, account.period);
            benchmark::DoNotOptimize(TOTPAccount::code(account.secret, counter, account.digits, account.algorithm));
        }
    }
    state.SetItemsProcessed(state.iterations() * screenAccounts);
}

void parseAndCode(benchmark::State& state, TOTPAlgorithm algorithm, int secretBytes)
{
    const std::vector<QString> uris = storedURIs(algorithm, secretBytes);
    const Timestamp now = Timestamp::fromUnixSeconds(1'700'000'000);
    for (auto _ : state) {
        for (const QString& uri : uris) {
            const TOTPAccount account = TOTPAccount::parse(uri);
            const std::uint64_t counter = TOTPAccount::counter(now, account.period);
            benchmark::DoNotOptimize(TOTPAccount::code(account.secret, counter, account.digits, account.algorithm));
        }
    }
    state.SetItemsProcessed(state.iterations() * screenAccounts);
}

} // namespace

// Each iteration is one refresh of the whole screen; items/s is codes per second.
BENCHMARK_CAPTURE(codesOnly, sha1, TOTPAlgorithm::sha1, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(codesOnly, sha512, TOTPAlgorithm::sha512, 64)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseAndCode, sha1, TOTPAlgorithm::sha1, 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseAndCode, sha512, TOTPAlgorithm::sha512, 64)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
