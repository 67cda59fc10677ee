// The incoming drag overlay under a phone's drag of 60 positions a second, its card carrying a
// 640-pixel JPEG preview: a 1920 × 1080 overlay shown as a window of its own (offscreen unless
// QT_QPA_PLATFORM says otherwise), each position set on the link session of a phone connected over
// loopback and the overlay repainted, one position every 1/60 s for 10 seconds of sliding in and
// out across the edge. Main-thread time per position (from the session's change to the overlay
// painted, and the main thread's processor time for the whole run per position, the animation's
// frames between positions included) beside painting the card alone into an image of its size, the
// sides taking turns; and how many times the preview was decoded. Three runs; medians and the 95th percentile. Goals:
// under 4 ms a position, one decode.
#include "IsolatedBench.h"
#include "ScreenBench.h"
#include "app/shell/link/RemoteDragScene.h"
#include "features/link/card/LinkDragCard.h"
#include "features/link/card/LinkPreviewCache.h"
#include "features/link/incoming/RemoteDragOverlay.h"
#include "platform/decoding/GuardedDecoder.h"
#include "services/link/session/LinkSession.h"
#include "support/PairedPhones.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

using ScreenBench::elapsedMs;

constexpr int runs = 3;
constexpr int positions = 600;
constexpr double goalMs = 4;
const QSize overlaySize(1920, 1080);

// A photo-like picture: smooth colour with fine detail, so the JPEG is of realistic size.
QImage photo()
{
    QImage image(1920, 1280, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 255 / image.width() + (x * y) % 17) & 0xff, (y * 255 / image.height()) & 0xff,
                           int(128 + 100 * std::sin(x / 37.0) * std::cos(y / 23.0)) & 0xff);
    }
    return image;
}

// The main thread's processor time, in milliseconds.
double threadMs()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The phone's finger: in and out across the edge three times, sliding along it; the card always in sight.
LinkDragPosition positionAt(int index)
{
    const double phase = double(index) / positions;
    const double crossed = 0.05 + 0.95 * std::abs(std::sin(phase * M_PI * 3));
    return { LinkEdge::right, 1, 0.3 + 0.4 * phase, crossed };
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * values.size()))];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);

    const std::optional<QByteArray> preview = LinkDragCard::jpegPreview(photo());
    if (!preview) {
        std::fprintf(stderr, "The preview could not be made.\n");
        return 1;
    }
    const LinkDragItem item { LinkItemSelection::Kind::photo, QStringLiteral("Harbour at dusk"), std::nullopt,
                              *preview };

    auto keychain = std::make_shared<FakeKeychain>();
    const QString service = QStringLiteral("Moravelle.link-pairing");
    const PairedDevice device
        = PairedPhones::pair(*keychain, service, QStringLiteral("Bench iPhone"), Timestamp::fromReferenceSeconds(1));
    std::unique_ptr<LinkService> link = PairedPhones::makeService(keychain, service);
    std::unique_ptr<FakePhone> phone = PairedPhones::connect(*link, device);
    LinkSession& session = *link->session();

    RemoteDragScene scene;
    RemoteDragOverlay overlay(*link, scene);
    overlay.resize(overlaySize);
    overlay.show();
    session.setRemoteDrag(LinkRemoteDrag { item, std::nullopt, LinkRemoteDrag::Phase::dragging });
    waitUntil(&LinkPreviewCache::shared(), &LinkPreviewCache::decoded,
              [&] { return LinkDragCard::previewImage(item).has_value(); });

    LinkDragCard card(item, LinkDragCard::widthForScreen(overlaySize.width()));
    const QRectF cardRect(QPointF(), card.cardSize());
    QImage cardImage((cardRect + LinkDragCard::shadowMargins()).size().toSize(), QImage::Format_ARGB32_Premultiplied);

    std::vector<double> overlayRuns, overlayTails, threadRuns, cardRuns;
    for (int run = 0; run < runs; ++run) {
        std::vector<double> overlayTimes, cardTimes;
        double cardTotal = 0;
        const double threadStart = threadMs();
        QElapsedTimer pace;
        pace.start();
        for (int index = 0; index < positions; ++index) {
            QElapsedTimer clock;
            clock.start();
            session.setRemoteDrag(LinkRemoteDrag { item, positionAt(index), LinkRemoteDrag::Phase::dragging });
            overlay.repaint();
            overlayTimes.push_back(elapsedMs(clock));

            clock.restart();
            cardImage.fill(Qt::transparent);
            {
                QPainter painter(&cardImage);
                const QMarginsF margins = LinkDragCard::shadowMargins();
                card.paintCard(painter, cardRect.translated(margins.left(), margins.top()));
            }
            cardTimes.push_back(elapsedMs(clock));
            cardTotal += cardTimes.back();

            // The next position comes 1/60 s after this one; the event loop runs meanwhile.
            const qint64 due = (index + 1) * 1000 / 60;
            if (const qint64 wait = due - pace.elapsed(); wait > 0) {
                QEventLoop loop;
                QTimer::singleShot(int(wait), Qt::PreciseTimer, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        // All the main thread did for the run (socket reads, the spring's frames, painting), less the card side's.
        threadRuns.push_back((threadMs() - threadStart - cardTotal) / positions);
        overlayRuns.push_back(ScreenBench::median(overlayTimes));
        overlayTails.push_back(percentile(overlayTimes, 0.95));
        cardRuns.push_back(ScreenBench::median(cardTimes));
    }

    const ScreenBench::Spread overlayMs = ScreenBench::spread(overlayRuns);
    const ScreenBench::Spread tailMs = ScreenBench::spread(overlayTails);
    const ScreenBench::Spread cardMs = ScreenBench::spread(cardRuns);
    const ScreenBench::Spread threadPerPosition = ScreenBench::spread(threadRuns);
    std::printf("Overlay %dx%d, %d positions at 60 a second, %d runs (median [range])\n", overlaySize.width(),
                overlaySize.height(), positions, runs);
    std::printf("  overlay per position:     %6.2f ms [%.2f–%.2f], 95th percentile %.2f ms\n", overlayMs.median,
                overlayMs.low, overlayMs.high, tailMs.median);
    std::printf("  main thread per position: %6.2f ms [%.2f–%.2f] (processor time, frames between included)\n",
                threadPerPosition.median, threadPerPosition.low, threadPerPosition.high);
    std::printf("  card painted alone:       %6.2f ms [%.2f–%.2f]\n", cardMs.median, cardMs.low, cardMs.high);
    std::printf("  preview decodes:          %d (JPEG of %lld bytes)\n", LinkPreviewCache::shared().decodeCount(),
                static_cast<long long>(preview->size()));
    std::printf("Goals: under %.0f ms a position: %s; one decode: %s\n", goalMs,
                std::max(overlayMs.median, threadPerPosition.median) < goalMs ? "met" : "MISSED",
                LinkPreviewCache::shared().decodeCount() == 1 ? "met" : "MISSED");

    link->stop();
    phone->join();
    GuardedDecoder::stopAll();
    return 0;
}
