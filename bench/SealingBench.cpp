// Sealing and opening through the vault's functions against the same work done with raw EVP
// calls, at field, page and file sizes. Repetitions of both sides run interleaved in a random order
// (unless the command line sets its own), so that a busy moment of the machine falls on both; the
// ratio project / raw per size and operation is printed from the medians.
#include "vault/crypto/VaultCrypto.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <vector>

namespace {

// The key is made on the first call and then stays the same for the whole process, so the project
// side and the raw side work under one key.
const SymmetricKey& benchKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

// The bytes start uninitialised because the random fill overwrites them all. The size must fit an
// int; the largest used here is 1 MiB.
QByteArray payload(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size));
    return bytes;
}

// The plain way to seal with OpenSSL: new context, implicit cipher fetch, nonce ‖ ct ‖ tag.
QByteArray rawSeal(const QByteArray& plaintext, const unsigned char* key)
{
    // 28 is the 12-byte nonce plus the 16-byte tag; GCM ciphertext is as long as its plaintext, so
    // 64 bytes seal to 92.
    QByteArray out(plaintext.size() + 28, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    RAND_bytes(o, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int f = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, o);
    EVP_EncryptUpdate(ctx, o + 12, &n, reinterpret_cast<const unsigned char*>(plaintext.constData()),
                      static_cast<int>(plaintext.size()));
    // GCM has no padding, so this writes nothing and f stays 0, but the tag can only be read once
    // it has run.
    EVP_EncryptFinal_ex(ctx, o + 12 + n, &f);
    // The tag follows the ciphertext: for 64 bytes of plaintext it fills offsets 76 to 91.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + 12 + plaintext.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The inverse of rawSeal. The input must hold at least 28 bytes, or the length goes negative; a
// tag that does not match gives an empty array.
QByteArray rawOpen(const QByteArray& sealed, const unsigned char* key)
{
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    const int length = static_cast<int>(sealed.size() - 28);
    QByteArray out(length, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    int f = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, in);
    EVP_DecryptUpdate(ctx, o, &n, in + 12, length);
    // The cast is needed because the control call takes a non-const pointer; the tag is only read.
    // It has to be set before the final step, which compares it.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(in + 12 + length));
    const bool ok = EVP_DecryptFinal_ex(ctx, o + n, &f) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? out : QByteArray();
}

void sealProject(benchmark::State& state)
{
    // Made before the loop, so that generating random bytes is not timed.
    const QByteArray plaintext = payload(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(encryptData(plaintext, benchKey()));
    // Throughput counts plaintext only, without the 28 bytes that sealing adds.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sealRaw(benchmark::State& state)
{
    const QByteArray plaintext = payload(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(rawSeal(plaintext, benchKey().data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void openProject(benchmark::State& state)
{
    // decryptData is given no key, so the current vault key must be the one the payload is sealed
    // under.
    currentVaultKey.store(benchKey());
    const QByteArray sealed = encryptData(payload(state.range(0)), benchKey());
    for (auto _ : state)
        benchmark::DoNotOptimize(decryptData(sealed));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void openRaw(benchmark::State& state)
{
    // Sealed by the project's function but opened by rawOpen, which relies on both using the
    // layout nonce, ciphertext, tag.
    const QByteArray sealed = encryptData(payload(state.range(0)), benchKey());
    for (auto _ : state)
        benchmark::DoNotOptimize(rawOpen(sealed, benchKey().data()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Each size becomes part of the benchmark's name, as in "sealProject/4096". The loops in main
// rebuild these names, so a size changed here must change there too.
#define SIZES Arg(64)->Arg(4096)->Arg(1 << 20)
BENCHMARK(sealProject)->SIZES;
BENCHMARK(sealRaw)->SIZES;
BENCHMARK(openProject)->SIZES;
BENCHMARK(openRaw)->SIZES;

// Keeps each benchmark's median time per iteration (its only time when it ran once) so that the
// ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A median replaces whatever is stored under the name, while a single run is stored
            // only if nothing is there yet. run_name leaves out the "_median" suffix, so both use
            // the same key.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !times.count(run.run_name.str()))
                times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

// Matches by prefix, so "--benchmark_repetitions" also finds "--benchmark_repetitions=3".
bool hasFlag(int argc, char** argv, const char* prefix)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    // A repetition count on the command line turns off all three defaults, not just the first.
    if (!hasFlag(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repetitions);
        if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving"))
            args.push_back(interleaving);
        if (!hasFlag(argc, argv, "--benchmark_report_aggregates_only"))
            args.push_back(aggregatesOnly);
    }
    int count = static_cast<int>(args.size());
    // Added after counting, since an argument vector ends in a null that its count leaves out.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nproject / raw EVP, medians (1.00 = same cost)\n");
    for (const char* op : { "seal", "open" }) {
        for (const char* size : { "64", "4096", "1048576" }) {
            const std::string project = std::string(op) + "Project/" + size;
            const std::string raw = std::string(op) + "Raw/" + size;
            // A filter on the command line can leave out one side; such a pair is skipped. Medians
            // of 1200 and 1000 would print 1.200.
            if (reporter.times.count(project) && reporter.times.count(raw))
                std::printf("%s %8s bytes: %.3f\n", op, size, reporter.times[project] / reporter.times[raw]);
        }
    }
    benchmark::Shutdown();
}
