// Reading the machine-readable zone of rendered pages: the ICAO specimen zones (TD3, TD1, TD2) in
// OCR-B at 28 to 60 pixels, upright and turned by up to 2 degrees with grain. Prints the share of
// pages read into the right number and expiry date and the time a page takes, beside the text
// recogniser's own lines without the grid reading, and the pages without a zone (false suggestions).
// A figure, not a test: nothing here passes or fails.
#include "IsolatedBench.h"
#include "platform/textrecognition/TextRecognizer.h"
#include "services/scanning/mrz/MRZParser.h"
#include "services/scanning/mrz/MRZRecognition.h"
#include "support/MRZImages.h"
#include "support/TextImages.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct Fixture
{
    std::string layout;
    int size;
    double rotation;
    QImage page;
    MRZDetails expected;
};

struct Tally
{
    int read = 0;
    int pages = 0;
};

std::vector<Fixture> fixtures()
{
    const MRZDetails passport { DocumentKind::passport, QStringLiteral("L898902C3"), QDate(2012, 4, 15) };
    const MRZDetails card { DocumentKind::idCard, QStringLiteral("D23145890"), QDate(2012, 4, 15) };
    const std::vector<std::tuple<std::string, QStringList, MRZDetails>> layouts { { "TD3", MRZSpecimen::td3, passport },
                                                                                  { "TD1", MRZSpecimen::td1, card },
                                                                                  { "TD2", MRZSpecimen::td2, card } };
    std::vector<Fixture> result;
    unsigned seed = 1;
    for (const auto& [name, zone, expected] : layouts) {
        for (int size : { 28, 36, 44, 52, 60 }) {
            for (double rotation : { 0.0, 1.0, -1.0, 2.0, -2.0 }) {
                // Grain on every page but the clean upright one.
                const double noise = rotation == 0.0 ? 0.0 : 12.0;
                result.push_back(
                    { name, size, rotation, mrzPageImage({ zone, size, rotation, noise, seed++ }), expected });
            }
        }
    }
    return result;
}

// Worse pages: grain, a page seen at a slant (the pitch shrinks by 3 % along each line), two glyphs
// cut by scratches, and JPEG at quality 50.
std::vector<Fixture> harderFixtures(const std::vector<Fixture>& plain)
{
    std::vector<Fixture> result;
    unsigned seed = 100;
    for (const Fixture& fixture : plain) {
        if (fixture.size % 16 != 12 || (fixture.rotation != 1.0 && fixture.rotation != -2.0))
            continue;
        const QStringList zone = fixture.expected.kind == DocumentKind::passport ? MRZSpecimen::td3
            : fixture.layout == "TD1"                                            ? MRZSpecimen::td1
                                                                                 : MRZSpecimen::td2;
        const QImage page
            = mrzPageImage({ zone, fixture.size, fixture.rotation, 20.0, seed++, 0.03, { { 1, 4 }, { 1, 17 } } });
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "JPEG", 50);
        result.push_back({ fixture.layout, fixture.size, fixture.rotation, QImage::fromData(jpeg), fixture.expected });
    }
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs `read` over the pages and prints the read rate, overall and by layout, size and rotation.
void report(const char* title, const std::vector<Fixture>& pages,
            const std::function<std::optional<MRZDetails>(const QImage&)>& read)
{
    std::vector<double> times;
    Tally all;
    std::map<std::string, Tally> byLayout;
    std::map<int, Tally> bySize;
    std::map<double, Tally> byRotation;
    for (const Fixture& fixture : pages) {
        QElapsedTimer timer;
        timer.start();
        const bool right = read(fixture.page) == fixture.expected;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (Tally* tally : { &all, &byLayout[fixture.layout], &bySize[fixture.size], &byRotation[fixture.rotation] }) {
            tally->read += right ? 1 : 0;
            ++tally->pages;
        }
    }
    std::printf("%s: %d of %d pages read right (%.1f %%), %.0f ms a page (median), %.0f ms the slowest\n", title,
                all.read, all.pages, 100.0 * all.read / all.pages, median(times),
                *std::max_element(times.begin(), times.end()));
    std::printf("  by layout:  ");
    for (const auto& [layout, tally] : byLayout)
        std::printf(" %s %d/%d", layout.c_str(), tally.read, tally.pages);
    std::printf("\n  by size:    ");
    for (const auto& [size, tally] : bySize)
        std::printf(" %d px %d/%d", size, tally.read, tally.pages);
    std::printf("\n  by rotation:");
    for (const auto& [rotation, tally] : byRotation)
        std::printf(" %+.0f° %d/%d", rotation, tally.read, tally.pages);
    std::printf("\n");
}

QStringList recognizerLines(const QImage& page)
{
    QStringList lines;
    for (const RecognizedLine& line : TextRecognizer::recognizeLines(page, RecognitionMode::machineReadableZone))
        lines.append(line.text);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QGuiApplication application(argc, argv);
    if (!ocrbFontInstalled()) {
        std::fprintf(stderr, "The OCR-B font (fonts-ocr-b) is not installed\n");
        return 1;
    }
    const std::vector<Fixture> pages = fixtures();
    // Loads the glyphs and the recogniser's engine, outside the timings.
    detectMRZ({ pages.front().page });
    recognizerLines(pages.front().page);

    report("Zone reading (grid over OCR-B glyphs, then the recogniser)", pages,
           [](const QImage& page) { return detectMRZ({ page }); });
    report("The recogniser's lines alone", pages, [](const QImage& page) { return parseMRZ(recognizerLines(page)); });
    report("Worse pages (grain, a slant, scratches, JPEG at 50)", harderFixtures(pages),
           [](const QImage& page) { return detectMRZ({ page }); });

    const QList<QImage> withoutZone {
        drawTextPage({ QStringLiteral("Dear Anna, the renewal of your passport is due."),
                       QStringLiteral("Please bring two photographs and the old one.") })
            .image,
        drawTextPage({ QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<<<<<<<<"),
                       QStringLiteral("X<Y<Z<1<2<3<4<5<6<7<8<9<0<A<B<C<D<E<F<G<H<I") },
                     { 1400, 600 }, 28, QStringLiteral("DejaVu Sans Mono"))
            .image,
    };
    int suggestions = 0;
    std::vector<double> times;
    for (const QImage& page : withoutZone) {
        QElapsedTimer timer;
        timer.start();
        suggestions += detectMRZ({ page }) ? 1 : 0;
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("Pages without a zone: %d false suggestions on %lld pages, %.0f ms a page (median)\n", suggestions,
                static_cast<long long>(withoutZone.size()), median(times));
    return 0;
}
