// Importing 12-megapixel JPEG files (4000x3000, each about as large as a camera's) into the photos
// screen's store, as "From Pictures…" does: each file read at its turn, decoded to its thumbnail in
// the guarded decoder process, both sealed and written, the records saved once at the end. Beside
// it, in the same run and the sides taking turns, the raw floor of the same work in plain calls:
// the file read, decoded to the thumbnail in this process, the thumbnail encoded, both sealed and
// written through QSaveFile. Imports of 10 and of 100 files; the time per photo and the peak
// resident memory over the import above the memory before it. The program's side also gives the
// thumbnails its import left in the screen's cache (bounded by PhotosViewModel::thumbnailCostLimit),
// and what remains of its peak without them, which is what must not grow with the count (the
// decoder processes come and go and are not counted). Three runs, or as many as the argument says;
// medians and ranges.
#include "IsolatedBench.h"
#include "ScreenBench.h"
#include "features/photos/PhotoImportSources.h"
#include "features/photos/PhotosViewModel.h"
#include "platform/images/ImageCoding.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using ScreenBench::Spread;
using ScreenBench::spread;

constexpr int distinctPictures = 10;
constexpr int defaultRuns = 3;
const int counts[] = { 10, 100 };
const QSize pictureSize(4000, 3000);

// Photo-like pictures: gradients with fine detail, so that the encoder and decoder work; each differs.
QByteArray cameraJpeg(int i)
{
    QImage image(pictureSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 16 + i * 25) % 256, (y / 12 + i * 7) % 256, ((x * 7) ^ (y * 3)) % 256);
    }
    return *jpegData(image, 0.9);
}

// The pictures folder: `count` files, copies of the distinct pictures in turn.
QStringList writePictures(const QString& folder, int count)
{
    std::vector<QByteArray> pictures;
    for (int i = 0; i < distinctPictures; ++i)
        pictures.push_back(cameraJpeg(i));
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(i + 1, 4, 10, QLatin1Char('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pictures[std::size_t(i) % pictures.size()]) < 0)
            return {};
        paths.append(path);
    }
    return paths;
}

void removePhotoFiles()
{
    QDir(QFileInfo(photoFileURL(QStringLiteral("x"), false)).absolutePath()).removeRecursively();
}

struct Figures
{
    double msPerPhoto;
    double peakMiB;
    double cacheMiB = 0;
};

// The program's import of the files into a store of its own, through the screen's sources and model.
Figures importByProgram(const QStringList& paths)
{
    QTemporaryDir storeFolder;
    const auto container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(QStringLiteral("Vault.sqlite"))));
    ModelContext& context = container->mainContext();
    Figures figures {};
    {
        PhotosViewModel model;
        PhotoImportSources sources(model, context);
        const double before = ScreenBench::resetPeak();
        QElapsedTimer clock;
        clock.start();
        const QFuture<void> done = sources.importPickedFiles(paths);
        while (!done.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        figures.msPerPhoto = ScreenBench::elapsedMs(clock) / double(paths.size());
        figures.peakMiB = residentMiB("VmHWM:") - before;
        const auto photos = context.fetch<PhotoItem>();
        if (model.errorMessage() || qsizetype(photos.size()) != paths.size()) {
            std::fprintf(stderr, "The import kept %zu of %lld photos: %s\n", photos.size(),
                         static_cast<long long>(paths.size()), qPrintable(model.errorMessage().value_or(QString())));
            std::exit(1);
        }
        for (const auto& photo : photos)
            figures.cacheMiB += double(model.cachedThumbnail(*photo).sizeInBytes()) / (1024 * 1024);
    }
    removePhotoFiles();
    return figures;
}

// The same work in plain calls, one file at a time.
Figures importRaw(const QStringList& paths)
{
    const SymmetricKey& key = *currentVaultKey.load();
    ensurePhotoDirectory();
    const double before = ScreenBench::resetPeak();
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    for (const QString& path : paths) {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            std::exit(1);
        const QByteArray bytes = source.readAll();
        const QImage thumbnail
            = ImageCoding::decodeFitted(bytes, ImageCoding::thumbnailMaxEdge, ImageCoding::maxDecodedPixels);
        const std::optional<QByteArray> jpeg = jpegData(thumbnail, ImageCoding::thumbnailQuality);
        if (!jpeg)
            std::exit(1);
        const QString baseName = QStringLiteral("RAW-%1").arg(++n);
        for (const bool isThumbnail : { false, true }) {
            QSaveFile file(photoFileURL(baseName, isThumbnail));
            if (!file.open(QIODevice::WriteOnly) || file.write(encryptData(isThumbnail ? *jpeg : bytes, key)) < 0
                || !file.commit())
                std::exit(1);
        }
    }
    const Figures figures { ScreenBench::elapsedMs(clock) / double(paths.size()), residentMiB("VmHWM:") - before };
    removePhotoFiles();
    return figures;
}

void print(const char* what, int count, const std::vector<double>& values, const char* unit)
{
    const Spread s = spread(values);
    std::printf("  %-38s %4d photos  %8.1f %s  (%.1f to %.1f)\n", what, count, s.median, unit, s.low, s.high);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QLatin1String("/moravelle-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    isolateBench(home);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultRuns;
    currentVaultKey.store(SymmetricKey::random());

    std::printf("Importing %dx%d JPEG files, %d runs, the sides taking turns\n", pictureSize.width(),
                pictureSize.height(), runs);
    for (const int count : counts) {
        const QStringList paths = writePictures(home.filePath(QStringLiteral("Pictures/%1").arg(count)), count);
        if (paths.isEmpty())
            return 2;
        std::vector<double> programMs, programPeak, programCache, programRest, rawMs, rawPeak;
        for (int run = 0; run < runs; ++run) {
            const Figures raw = importRaw(paths);
            const Figures program = importByProgram(paths);
            rawMs.push_back(raw.msPerPhoto);
            rawPeak.push_back(raw.peakMiB);
            programMs.push_back(program.msPerPhoto);
            programPeak.push_back(program.peakMiB);
            programCache.push_back(program.cacheMiB);
            programRest.push_back(program.peakMiB - program.cacheMiB);
        }
        print("import, per photo", count, programMs, "ms ");
        print("raw decode and seal, per photo", count, rawMs, "ms ");
        std::printf("  %-38s %4d photos  %8.2fx\n", "import / raw", count,
                    ScreenBench::median(programMs) / ScreenBench::median(rawMs));
        print("import, peak memory", count, programPeak, "MiB");
        print("  of which thumbnails kept in the cache", count, programCache, "MiB");
        print("  the rest", count, programRest, "MiB");
        print("raw, peak memory", count, rawPeak, "MiB");
        QDir(QFileInfo(paths.front()).absolutePath()).removeRecursively();
    }
    currentVaultKey.clear();
    return 0;
}
