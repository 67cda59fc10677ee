// Photo thumbnails and title search: the thumbnail of a 4000x3000 JPEG (scaled decode, seal,
// atomic write), opening and decoding a sealed thumbnail, and a search over 10,000 sealed titles
// through DecryptedTextCache, cold and warm. Prints the warm search against its 5 ms goal.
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

const std::vector<QByteArray>& sealedTitles()
{
    static const std::vector<QByteArray> titles = [] {
        const char* words[] = { "Bank", "Mail", "Passport", "Tax", "Rent", "Travel", "Önskelista", "Café" };
        std::vector<QByteArray> sealed;
        sealed.reserve(10000);
        for (int i = 0; i < 10000; ++i) {
            const QString title = QStringLiteral("%1 account %2 %3")
                                      .arg(QString::fromUtf8(words[i % 8]))
                                      .arg(i)
                                      .arg(words[(i / 8) % 8]);
            sealed.push_back(encryptString(title));
        }
        return sealed;
    }();
    return titles;
}

int search(DecryptedTextCache& cache, const QString& query)
{
    int hits = 0;
    for (const QByteArray& sealed : sealedTitles())
        hits += cache.searchText(sealed).contains(query) ? 1 : 0;
    return hits;
}

void searchTitlesCold(benchmark::State& state)
{
    sealedTitles();
    for (auto _ : state) {
        DecryptedTextCache cache;
        benchmark::DoNotOptimize(search(cache, QStringLiteral("bank 12")));
    }
}

void searchTitlesWarm(benchmark::State& state)
{
    DecryptedTextCache cache;
    search(cache, QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(search(cache, QStringLiteral("bank 12")));
}

BENCHMARK(thumbnailSealWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(fullDecodeThenScale)->Unit(benchmark::kMillisecond);
BENCHMARK(openAndDecodeThumbnail)->Unit(benchmark::kMillisecond);
BENCHMARK(searchTitlesCold)->Unit(benchmark::kMillisecond);
BENCHMARK(searchTitlesWarm)->Unit(benchmark::kMillisecond);

class TimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> milliseconds;
};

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
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n");
    for (const auto& [name, ms] : reporter.milliseconds)
        std::printf("%-24s %9.3f ms\n", name.c_str(), ms);
    if (reporter.milliseconds.count("searchTitlesWarm")) {
        const double warm = reporter.milliseconds["searchTitlesWarm"];
        std::printf("warm search of 10,000 titles: %.3f ms (goal under 5 ms): %s\n", warm,
                    warm < 5.0 ? "met" : "NOT met");
    }
    currentVaultKey.clear();
    benchmark::Shutdown();
}
