// Exporting a document of 10 sealed 3000x2000 pages as one PDF, time and peak memory, beside the
// raw floor of the same run: reading and opening the 10 page files, then also decoding each one,
// and the PDF made from all pages held at once (the shape that keeps every decoded page).
// Saving a new document of 10 such pages from the editor (the pages decoded, encoded, sealed and
// written one at a time on a worker, then the record stored), beside the raw floor of the same page
// work in plain calls, and the same work with every decoded page held at once.
#include "IsolatedBench.h"
#include "features/documents/DocumentEditorViewModel.h"
#include "platform/images/ImageCoding.h"
#include "platform/paths/AppPaths.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PageImageStore.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int pageCount = 10;

const VaultKeyCopy& benchKey()
{
    static const VaultKeyCopy key = std::make_shared<const SymmetricKey>(SymmetricKey::random());
    return key;
}

QStringList pageNames()
{
    QStringList names;
    for (int i = 1; i <= pageCount; ++i)
        names.append(QStringLiteral("BENCH-page-%1").arg(i));
    return names;
}

// Photo-like pages: gradients with fine detail, so that the encoders work; each page differs.
QImage photoPage(int i)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 16 + i * 20) % 256, (y / 12) % 256, ((x * 7) ^ (y * 3)) % 256);
    }
    return image;
}

void writePages()
{
    for (int i = 0; i < pageCount; ++i) {
        QFile file(documentImageURL(pageNames()[i]));
        file.open(QIODevice::WriteOnly);
        file.write(encryptData(*jpegData(photoPage(i), 0.9), *benchKey()));
    }
}

// The pages a new document is saved with: JPEG data as the page intake delivers it.
const QList<PageCandidate>& newPages()
{
    static const QList<PageCandidate> pages = [] {
        QList<PageCandidate> made;
        for (int i = 0; i < pageCount; ++i)
            made.append(PageCandidate { QUuid::createUuid(), *jpegData(photoPage(i), 0.9), true, false });
        return made;
    }();
    return pages;
}

// Resident set: now, and the highest since the last reset.
long long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::string(field).size()));
    }
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the benchmark's loop and reports the peak memory it added over what was resident before.
template<typename Work> void measured(benchmark::State& state, Work work)
{
    resetPeak();
    const long long before = statusKiB("VmRSS:");
    for (auto _ : state)
        work();
    state.counters["peak_MiB"] = double(statusKiB("VmHWM:") - before) / 1024.0;
}

QByteArray openPage(const QString& name)
{
    QFile file(documentImageURL(name));
    file.open(QIODevice::ReadOnly);
    return AesGcm::open(makeSealedBox(file.readAll()), *benchKey());
}

void rawOpen(benchmark::State& state)
{
    measured(state, [] {
        for (const QString& name : pageNames())
            benchmark::DoNotOptimize(openPage(name));
    });
}

void rawOpenAndDecode(benchmark::State& state)
{
    measured(state, [] {
        for (const QString& name : pageNames())
            benchmark::DoNotOptimize(ImageCoding::decodeUpright(openPage(name)));
    });
}

void exportHoldingAllPages(benchmark::State& state)
{
    measured(state, [] {
        const QList<QImage> images = decryptPageImages(pageNames(), benchKey());
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        QPainter painter;
        for (const QImage& image : images) {
            writer.setPageLayout(
                QPageLayout(QPageSize(QSizeF(image.size()), QPageSize::Point, QString(), QPageSize::ExactMatch),
                            QPageLayout::Portrait, QMarginsF(), QPageLayout::Point, QMarginsF()));
            if (painter.isActive())
                writer.newPage();
            else
                painter.begin(&writer);
            painter.drawImage(QRectF(QPointF(), QSizeF(image.size())), image);
        }
        painter.end();
        benchmark::DoNotOptimize(pdf);
    });
}

void exportPDF(benchmark::State& state)
{
    measured(state, [&] {
        const auto pdf = makePDF(pageNames(), benchKey());
        if (!pdf)
            state.SkipWithError("no PDF");
        benchmark::DoNotOptimize(pdf);
    });
}

// Reminders are not what is measured, and the bench has no bus.
class SilentNotificationCenter : public NotificationCenter
{
public:
    void requestAuthorization(int, std::function<void(bool)>) override { }
    void add(const NotificationRequest&) override { }
    void removePendingRequests(const QStringList&) override { }
    void removeDeliveredNotifications(const QStringList&) override { }
    void removeAllPendingRequests() override { }
    QStringList pendingRequestIdentifiers() const override { return {}; }
};

// Leaves the export's pages.
void removeSavedPages()
{
    QDir vault(AppPaths::vaultDir());
    for (const QString& name : vault.entryList({ QStringLiteral("*.imgenc") }, QDir::Files)) {
        if (!name.startsWith(QLatin1String("BENCH-")))
            vault.remove(name);
    }
}

void saveNewDocument(benchmark::State& state)
{
    QTemporaryDir storeFolder;
    const auto container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(QStringLiteral("Vault.sqlite"))));
    SilentNotificationCenter center;
    DocumentEditorViewModel editor(nullptr, std::nullopt, {}, center);
    editor.setName(QStringLiteral("Passport"));
    // Filled in, so that no zone is read on the pages.
    editor.setIDNumber(QStringLiteral("X1234567"));
    editor.setHasExpiryDate(true);
    editor.addPages(newPages());
    measured(state, [&] {
        const QFuture<bool> saving = editor.save(container->mainContext(), {});
        while (!saving.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!saving.result())
            state.SkipWithError("not saved");
    });
    removeSavedPages();
}

// The same page work in plain calls, one page at a time: decode, encode, seal, write and flush.
void rawSavePages(benchmark::State& state)
{
    measured(state, [] {
        int n = 0;
        for (const PageCandidate& page : newPages()) {
            const QByteArray jpeg = *jpegData(decodeCGImage(page.imageData), 0.9);
            QSaveFile file(documentImageURL(QStringLiteral("RAW-page-%1").arg(++n)));
            file.open(QIODevice::WriteOnly);
            file.write(encryptData(jpeg, *benchKey()));
            file.commit();
        }
    });
}

// Every page decoded first, then encoded, sealed and written.
void rawSaveHoldingAllPages(benchmark::State& state)
{
    measured(state, [] {
        QList<QImage> images;
        for (const PageCandidate& page : newPages())
            images.append(decodeCGImage(page.imageData));
        int n = 0;
        for (const QImage& image : images) {
            QSaveFile file(documentImageURL(QStringLiteral("RAW-page-%1").arg(++n)));
            file.open(QIODevice::WriteOnly);
            file.write(encryptData(*jpegData(image, 0.9), *benchKey()));
            file.commit();
        }
    });
}

BENCHMARK(rawOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(rawOpenAndDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(exportHoldingAllPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(exportPDF)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(rawSavePages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(rawSaveHoldingAllPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(saveNewDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QLatin1String("/moravelle-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    isolateBench(home);
    QGuiApplication app(argc, argv);
    currentVaultKey.store(*benchKey());
    writePages();
    newPages();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    currentVaultKey.clear();
    benchmark::Shutdown();
}
