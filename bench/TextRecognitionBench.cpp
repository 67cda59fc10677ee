// Reading a dense A4 page scanned at 300 dpi (2480x3508 pixels, about 60 lines of text), time and
// peak memory: through TextRecognizer, beside the raw floor of the same run, Tesseract's own API on
// the same grey image with the same settings and no module, conversion or line strings around it.
#include "IsolatedBench.h"
#include "platform/textrecognition/TextRecognizer.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

extern "C" void omp_set_max_active_levels(int levels);

namespace {

// Lines of ordinary words in 9-point type at 300 dpi, as a letter or a bank statement fills a page.
const QImage& densePage()
{
    static const QImage page = [] {
        const char* words[] = { "account", "statement", "balance", "transfer", "payment", "reference", "interest",
                                "the",     "of",        "and",     "for",      "March",   "2024",      "total",
                                "due",     "received",  "number",  "invoice",  "service", "period",    "amount" };
        QImage image(2480, 3508, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(38);
        painter.setFont(font);
        painter.setPen(Qt::black);
        unsigned seed = 7;
        for (int baseline = 240; baseline < 3508 - 200; baseline += 54) {
            QString line;
            while (line.size() < 68) {
                seed = seed * 1103515245u + 12345u;
                line += QString::fromLatin1(words[(seed >> 16) % std::size(words)]) + QLatin1Char(' ');
            }
            painter.drawText(200, baseline, line.trimmed());
        }
        return image;
    }();
    return page;
}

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

// Gives what earlier runs freed back to the system first, so that the resident set counts only
// live memory and the peak that follows is what the measured work itself allocated.
void resetPeak()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Reads once unmeasured, which loads the engine (first_read_MiB: what that left resident), then
// runs the loop and reports the peak memory that reading added over what was resident before, and
// the lines read.
template<typename Work> void measured(benchmark::State& state, Work work)
{
    malloc_trim(0);
    const long long cold = statusKiB("VmRSS:");
    work();
    state.counters["first_read_MiB"] = double(statusKiB("VmRSS:") - cold) / 1024.0;
    resetPeak();
    const long long before = statusKiB("VmRSS:");
    int lines = 0;
    for (auto _ : state)
        lines = work();
    state.counters["peak_MiB"] = double(statusKiB("VmHWM:") - before) / 1024.0;
    state.counters["lines"] = lines;
}

void rawTesseract(benchmark::State& state)
{
    const QImage grey = densePage().convertToFormat(QImage::Format_Grayscale8);
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        state.SkipWithError("the English model did not load");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    measured(state, [&] {
        api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        api.SetSourceResolution(300);
        api.Recognize(nullptr);
        int lines = 0;
        const std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
        if (line) {
            do {
                lines += std::unique_ptr<char[]>(line->GetUTF8Text(tesseract::RIL_TEXTLINE)) ? 1 : 0;
            } while (line->Next(tesseract::RIL_TEXTLINE));
        }
        api.Clear();
        return lines;
    });
}

void recognizeLines(benchmark::State& state)
{
    const QImage& page = densePage();
    measured(state, [&] { return int(TextRecognizer::recognizeLines(page, RecognitionMode::text).size()); });
}

BENCHMARK(rawTesseract)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(recognizeLines)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    isolateBench(home);
    QGuiApplication app(argc, argv);
    // Both run single-threaded, as the recogniser's engines do on their workers.
    omp_set_max_active_levels(0);
    densePage();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
