// Photo thumbnails and title search: the thumbnail of a 4000x3000 JPEG (scaled decode, seal,
// atomic write), opening and decoding a sealed thumbnail, and a search over 1,000 to 100,000 sealed
// titles through DecryptedTextCache, cold and warm, beside the same search over a plain vector of
// opened titles. Prints the warm search against its goals (1 ms at 10,000, 10 ms at 100,000).
#include "MillisecondReporter.h"
#include "platform/images/ImageCoding.h"
#include "platform/paths/AppPaths.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/DecryptedTextCache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const SymmetricKey& benchKey()
{
    static const SymmetricKey key = SymmetricKey::random();
    return key;
}

// A photo-like 4000x3000 JPEG: smooth gradients with fine detail, so that the encoder works.
const QByteArray& cameraJpeg()
{
    static const QByteArray bytes = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x / 16) % 256, (y / 12) % 256, ((x * 7) ^ (y * 3)) % 256);
        }
        return *jpegData(image, 0.9);
    }();
    return bytes;
}

void thumbnailSealWrite(benchmark::State& state)
{
    const QByteArray& photo = cameraJpeg();
    for (auto _ : state) {
        const QByteArray thumbnail = *makeThumbnailData(photo);
        writePhotoFile(QStringLiteral("bench"), encryptData(thumbnail, benchKey()), true).waitForFinished();
    }
}

// The cost the scaled read avoids: the whole photo decoded, then scaled.
void fullDecodeThenScale(benchmark::State& state)
{
    const QByteArray& photo = cameraJpeg();
    for (auto _ : state) {
        const QImage image = ImageCoding::decodeUpright(photo);
        benchmark::DoNotOptimize(jpegData(image.scaled(600, 450, Qt::KeepAspectRatio, Qt::SmoothTransformation), 0.8));
    }
}

void openAndDecodeThumbnail(benchmark::State& state)
{
    writePhotoFile(QStringLiteral("bench-open"), encryptData(*makeThumbnailData(cameraJpeg()), benchKey()), true)
        .waitForFinished();
    for (auto _ : state) {
        const QImage image = loadPhotoImage(QStringLiteral("bench-open"), true, benchKey()).result();
        if (image.isNull())
            state.SkipWithError("the thumbnail did not load");
    }
}

QString titleNumber(int i)
{
    const char* words[] = { "Bank", "Mail", "Passport", "Tax", "Rent", "Travel", "Önskelista", "Café" };
    return QStringLiteral("%1 account %2 %3")
        .arg(QString::fromUtf8(words[i % 8]))
        .arg(i)
        .arg(QString::fromUtf8(words[(i / 8) % 8]));
}

// The sealed titles of a list of `count` records, made once per size.
const std::vector<QByteArray>& sealedTitles(int count)
{
    static std::map<int, std::vector<QByteArray>> made;
    std::vector<QByteArray>& sealed = made[count];
    if (sealed.empty()) {
        sealed.reserve(count);
        for (int i = 0; i < count; ++i)
            sealed.push_back(encryptString(titleNumber(i)));
    }
    return sealed;
}

int search(DecryptedTextCache& cache, const std::vector<QByteArray>& titles, const QString& query)
{
    int hits = 0;
    for (const QByteArray& sealed : titles)
        hits += cache.searchText(sealed).contains(query) ? 1 : 0;
    return hits;
}

void searchTitlesCold(benchmark::State& state)
{
    const std::vector<QByteArray>& titles = sealedTitles(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DecryptedTextCache cache;
        benchmark::DoNotOptimize(search(cache, titles, QStringLiteral("bank 12")));
    }
}

void searchTitlesWarm(benchmark::State& state)
{
    const std::vector<QByteArray>& titles = sealedTitles(static_cast<int>(state.range(0)));
    DecryptedTextCache cache;
    search(cache, titles, QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(search(cache, titles, QStringLiteral("bank 12")));
}

// The floor: the same search over titles already opened and lower-cased, held in a plain vector.
void searchTitlesRaw(benchmark::State& state)
{
    std::vector<QString> lowered;
    for (int i = 0; i < state.range(0); ++i)
        lowered.push_back(titleNumber(i).toLower());
    const QString query = QStringLiteral("bank 12");
    for (auto _ : state) {
        int hits = 0;
        for (const QString& title : lowered)
            hits += title.contains(query) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
}

BENCHMARK(thumbnailSealWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(fullDecodeThenScale)->Unit(benchmark::kMillisecond);
BENCHMARK(openAndDecodeThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(searchTitlesCold)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(searchTitlesWarm)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(searchTitlesRaw)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Never the user's own vault: the files go to a folder that is removed afterwards.
    QTemporaryDir home(QDir::tempPath() + QLatin1String("/moravelle-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);
    currentVaultKey.store(benchKey());

    benchmark::Initialize(&argc, argv);
    MillisecondReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    for (const auto& [name, ms] : reporter.milliseconds)
        std::printf("%-24s %9.3f ms\n", name.c_str(), ms);
    const struct
    {
        const char* size;
        const char* words;
        double goal;
    } goals[] = { { "10000", "10,000", 1.0 }, { "100000", "100,000", 10.0 } };
    for (const auto& goal : goals) {
        const std::string warm = std::string("searchTitlesWarm/") + goal.size;
        const std::string raw = std::string("searchTitlesRaw/") + goal.size;
        if (!reporter.milliseconds.count(warm))
            continue;
        const double ms = reporter.milliseconds[warm];
        std::printf("warm search of %s titles: %.3f ms, raw %.3f ms (goal under %.0f ms): %s\n", goal.words, ms,
                    reporter.milliseconds.count(raw) ? reporter.milliseconds[raw] : 0.0, goal.goal,
                    ms < goal.goal ? "met" : "NOT met");
    }
    if (reporter.milliseconds.count("searchTitlesWarm/10000") && reporter.milliseconds.count("searchTitlesWarm/100000"))
        std::printf("growth from 10,000 to 100,000 titles: %.1fx (linear: 10x)\n",
                    reporter.milliseconds["searchTitlesWarm/100000"] / reporter.milliseconds["searchTitlesWarm/10000"]);
    currentVaultKey.clear();
    benchmark::Shutdown();
}
