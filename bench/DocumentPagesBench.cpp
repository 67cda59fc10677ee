// Document pages, each figure with the peak memory it took (above what the process held before),
// beside its raw floor in the same run:
// - the page outline of a 12-megapixel photo (4000 x 3000, a card in perspective), beside the floor
//   of bringing the picture to the detector's working size in grey; and the whole page of that photo
//   as a JPEG file: decode, outline, straighten, encode;
// - the pages of a 10-page A4 PDF drawn at twice their size and encoded as JPEG one at a time,
//   beside Qt PDF drawing the same pages and nothing more, beside the same 10 pages drawn and held
//   before encoding (what drawing them all at once costs), and a 300-page PDF, of which a run takes
//   no more pages than a document holds.
#include "IsolatedBench.h"
#include "MillisecondReporter.h"
#include "platform/images/ImageCoding.h"
#include "platform/pageoutline/PageOutlineDetector.h"
#include "services/scanning/pages/PageLoading.h"
#include "services/scanning/pages/PageNormalisation.h"
#include "support/PagePhotos.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>

namespace {

// Each benchmark's peak memory in MiB, by name.
std::map<std::string, double> peaks;

// Peak memory of what runs between construction and report(), above the memory held at the start.
class PeakMemory
{
public:
    PeakMemory()
    {
        // Freed memory that the allocator keeps would hide what the work takes.
        malloc_trim(0);
        // Resets the peak to the current size (Linux 4.0 and later).
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        m_start = residentMiB("VmRSS:");
    }
    void report(benchmark::State& state, const char* name) const
    {
        const double peak = residentMiB("VmHWM:") - m_start;
        state.counters["peak_MiB"] = peak;
        peaks[name] = peak;
    }

private:
    double m_start = 0;
};

const QImage& cardPhoto12MP()
{
    static const QImage photo
        = cardPhoto({ 4000, 3000 }, { QPointF(930, 560), QPointF(3130, 750), QPointF(3000, 2160), QPointF(830, 2000) });
    return photo;
}

QByteArray pdfOfPages(int count)
{
    // A scanned-looking A4 page: grainy paper with blocks of print, drawn into each page.
    const QImage paper = noisyBackground({ 595, 842 }, 11);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageMargins({});
    writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    for (int page = 0; page < count; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawImage(QRectF(0, 0, 595, 842), paper);
        for (int line = 0; line < 30; ++line)
            painter.fillRect(60, 80 + line * 24, 300 + (line * 37 + page * 11) % 180, 10, Qt::black);
    }
    painter.end();
    return bytes;
}

const QByteArray& tenPages()
{
    static const QByteArray pdf = pdfOfPages(10);
    return pdf;
}

const QByteArray& threeHundredPages()
{
    static const QByteArray pdf = pdfOfPages(300);
    return pdf;
}

void outlineOf12MPPhoto(benchmark::State& state)
{
    const QImage& photo = cardPhoto12MP();
    const PeakMemory memory;
    for (auto _ : state) {
        const std::optional<PageOutline> outline = PageOutlineDetector::detect(photo);
        if (!outline || outline->confidence < 0.6)
            state.SkipWithError("no outline found");
    }
    memory.report(state, "outlineOf12MPPhoto");
}

// The floor: the picture brought to the detector's working size in grey, as detect does first.
void outlineFloorScaleToGrey(benchmark::State& state)
{
    const QImage& photo = cardPhoto12MP();
    const PeakMemory memory;
    for (auto _ : state) {
        QImage grey = photo.scaled(PageOutlineDetector::workingSide, PageOutlineDetector::workingSide,
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation);
        grey.convertTo(QImage::Format_Grayscale8);
        benchmark::DoNotOptimize(grey.constBits());
    }
    memory.report(state, "outlineFloorScaleToGrey");
}

void pageOf12MPPhotoFile(benchmark::State& state)
{
    const QByteArray jpeg = *jpegData(cardPhoto12MP(), 0.9);
    const PeakMemory memory;
    for (auto _ : state) {
        const std::optional<PageCandidate> page = PageNormalisation::makePageCandidate(jpeg);
        if (!page || !page->looksLikeDocument)
            state.SkipWithError("the page was not straightened");
    }
    memory.report(state, "pageOf12MPPhotoFile");
}

void pdfPages(benchmark::State& state, const QByteArray& pdf, const char* name)
{
    const PeakMemory memory;
    for (auto _ : state) {
        QList<PageCandidate> pages;
        QStringList messages;
        PageLoading::makePageCandidates(pdf, true, QStringLiteral("bench.pdf"), pages, messages);
        if (pages.size() != PageLoading::defaultPageLimit)
            state.SkipWithError("not ten pages");
    }
    memory.report(state, name);
}

void tenPagePdf(benchmark::State& state)
{
    pdfPages(state, tenPages(), "tenPagePdf");
}

void threeHundredPagePdf(benchmark::State& state)
{
    pdfPages(state, threeHundredPages(), "threeHundredPagePdf");
}

// The floor: Qt PDF drawing the same pages at the same size, each let go at once, nothing encoded.
void tenPagePdfFloorDrawOnly(benchmark::State& state)
{
    const PeakMemory memory;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.setData(tenPages());
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        for (int page = 0; page < document.pageCount(); ++page)
            benchmark::DoNotOptimize(document.render(page, (document.pagePointSize(page) * 2).toSize()).constBits());
    }
    memory.report(state, "tenPagePdfFloorDrawOnly");
}

// What drawing every page before encoding any would hold.
void tenPagePdfDrawnAllAtOnce(benchmark::State& state)
{
    const PeakMemory memory;
    for (auto _ : state) {
        QList<QImage> drawn;
        PageNormalisation::renderPDFPages(tenPages(), 10, [&](const QImage& page) { drawn << page; });
        for (const QImage& page : drawn)
            benchmark::DoNotOptimize(PageNormalisation::pageJpeg(page));
    }
    memory.report(state, "tenPagePdfDrawnAllAtOnce");
}

BENCHMARK(outlineOf12MPPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(outlineFloorScaleToGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(pageOf12MPPhotoFile)->Unit(benchmark::kMillisecond);
BENCHMARK(tenPagePdf)->Unit(benchmark::kMillisecond);
BENCHMARK(tenPagePdfFloorDrawOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(tenPagePdfDrawnAllAtOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(threeHundredPagePdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QLatin1String("/moravelle-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    isolateBench(home);
    // Fonts and painting for the PDF fixtures.
    QGuiApplication application(argc, argv);
    // Made before any figure, so that no run pays for them.
    cardPhoto12MP();
    tenPages();
    threeHundredPages();

    benchmark::Initialize(&argc, argv);
    MillisecondReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-26s %10s %14s\n", "", "time", "peak memory");
    for (const auto& [name, ms] : reporter.milliseconds)
        std::printf("%-26s %7.1f ms %10.1f MiB\n", name.c_str(), ms, peaks.count(name) ? peaks[name] : 0.0);
    benchmark::Shutdown();
}
