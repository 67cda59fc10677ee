// The documents screen over 1,000 documents of two sealed pages each (names, numbers and expiry
// dates of realistic lengths, some in groups; each page a scanned card of 1,600 x 1,000 pixels
// written as the program writes pages), in a window of its own, each figure beside a raw reference
// in the same run, sides interleaved:
// - first frame: from a store just opened to the screen made, shown and its list painted; beside
//   it the same rows' texts opened and shown as plain labels in a list of the same size;
// - the list scrolled to documents not seen yet and left to rest (400 ms, the time to look at the
//   rows and click one), then one on screen selected: until its page tiles show, and the longest
//   the main thread went without turning its event loop meanwhile; beside it the decoding of its
//   two thumbnails alone;
// - once its pages are decoded: selecting a document again, and scrolling the list by a page, each
//   until repainted;
// - peak memory after every document was selected once, above the memory before; beside it the
//   thumbnails of every document decoded and kept.
// Goals: a page of scrolling and a decoded document under 16 ms; the main thread never held for
// 16 ms or more by page decoding; memory bounded (not growing with the documents looked at).
// Runs under any Qt platform; for a real X window: xvfb-run -a env QT_QPA_PLATFORM=xcb <bench>.
#include "IsolatedBench.h"
#include "ScreenBench.h"
#include "app/shell/AppModel.h"
#include "features/documents/DocumentDetailView.h"
#include "features/documents/DocumentPageThumbnails.h"
#include "features/documents/DocumentsView.h"
#include "features/documents/DocumentsViewModel.h"
#include "features/documents/PageThumbnail.h"
#include "platform/images/ImageCoding.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "support/FakeAppLayers.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PageImageStore.h"
#include "vault/records/DocumentDates.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

using ScreenBench::elapsedMs;
using ScreenBench::EventWatch;

constexpr int documentCount = 1'000;
constexpr int runs = 9;
constexpr double frameGoalMs = 16;
constexpr double quietMs = 100;
// Between the list coming to rest and a click on one of its rows.
constexpr double restMs = 400;

struct Stat
{
    std::vector<double> values;
    double median() const
    {
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double high() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

void print(const char* label, const Stat& stat, const char* unit = "ms")
{
    std::printf("  %-52s %8.1f %s (%.1f-%.1f)\n", label, stat.median(), unit, stat.low(), stat.high());
}

// A scanned card: a tinted background with a gradient, a photo box, lines of text and some noise,
// so that its JPEG is as large as a real scan's.
QByteArray scannedCard(int variant, int side)
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1000);
    gradient.setColorAt(0, QColor::fromHsv((variant * 47 + side * 90) % 360, 40, 235));
    gradient.setColorAt(1, QColor::fromHsv((variant * 47 + 60) % 360, 60, 200));
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(90, 220, 420, 540), QColor(120, 110, 100));
    QFont font;
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 40));
    for (int line = 0; line < 10; ++line)
        painter.drawText(580, 260 + line * 60,
                         QStringLiteral("SURNAME GIVEN NAMES %1 %2 <<<<<<<<").arg(variant).arg(line * 7919 + side));
    painter.end();
    QRandomGenerator random(quint32(variant * 2 + side));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(17)) - 8;
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                          std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    return *jpegData(image, 0.9);
}

const char* const givenNames[] = { "Anna", "Lukas", "Sofia", "Mateo", "Elin", "Jonas", "Maja", "Henrik" };
const char* const familyNames[] = { "Lindqvist", "Okonkwo", "Fernández", "Nakamura", "Brennan", "Kowalski" };
const char* const groupNames[] = { "Family", "Travel", "Work", "Archive" };

// As the editor saves new documents: pages sealed and written through the page files, the texts
// sealed, one in ten without a name, two in five in a group, one in fifty in "Recently Deleted".
void fill(ModelContext& context, const SymmetricKey& key)
{
    std::vector<std::shared_ptr<DocumentGroup>> groups;
    for (const char* name : groupNames) {
        groups.push_back(std::make_shared<DocumentGroup>(encryptString(QString::fromUtf8(name)), Clock::now(),
                                                         qint64(groups.size())));
        context.insert(groups.back());
    }
    constexpr int variants = 6;
    std::vector<QByteArray> pages;
    for (int variant = 0; variant < variants; ++variant)
        for (int side = 0; side < 2; ++side)
            pages.push_back(scannedCard(variant, side));
    const auto keyCopy = std::make_shared<const SymmetricKey>(key);
    const QDate today = QDate::currentDate();
    for (int i = 0; i < documentCount; ++i) {
        const auto kind = DocumentKind(DocumentKind::allCases[std::size_t(i) % DocumentKind::allCases.size()]);
        const QString person = QStringLiteral("%1 %2").arg(QString::fromUtf8(givenNames[i % 8]),
                                                           QString::fromUtf8(familyNames[i / 8 % 6]));
        const QString name = i % 10 == 9 ? QString() : QStringLiteral("%1 – %2").arg(person, kind.rawValue());
        const QString number = QStringLiteral("%1%2").arg(QChar(u'C' + i % 20)).arg(40'000'000 + i * 7919 % 9'999'999);
        const QString expiry = formatDocumentDate(
            Timestamp::fromDateTime(today.addDays(-200 + i * 37 % 3650).startOfDay(Qt::LocalTime)));
        const int variant = i % variants;
        const QStringList names
            = writeNewDocumentPages({ pages[std::size_t(variant * 2)], pages[std::size_t(variant * 2 + 1)] }, keyCopy);
        auto item = std::make_shared<DocumentItem>(
            kind.rawValue(), encryptString(name), encryptString(number), encryptString(expiry), names.value(0),
            names.value(1), names, std::nullopt, Clock::now(),
            i % 50 == 7 ? std::optional<Timestamp>(Clock::now()) : std::nullopt, qint64(i));
        if (i % 5 < 2)
            item->group = groups[std::size_t(i / 5 % 4)];
        context.insert(item);
    }
    context.save();
}

struct Spin
{
    double at = 0;
    // The longest single turn of the event loop on the way.
    double longestTurn = 0;
};

// Turns the event loop until `done`, and times each turn. Work that the caller did before the
// first turn counts as a turn of its own (`startedTurn`).
std::optional<Spin> spinUntil(const QElapsedTimer& clock, const std::function<bool()>& done, double startedTurn = 0)
{
    Spin spin { 0, startedTurn };
    while (!done()) {
        const double before = elapsedMs(clock);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        spin.longestTurn = std::max(spin.longestTurn, elapsedMs(clock) - before);
        if (elapsedMs(clock) > 60000)
            return std::nullopt;
    }
    spin.at = elapsedMs(clock);
    return spin;
}

// Turns the event loop for a while, as the time a user takes to look at the rows and click one.
void restFor(double ms)
{
    QElapsedTimer clock;
    clock.start();
    while (elapsedMs(clock) < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void spinUntilIdle(EventWatch& watch)
{
    QElapsedTimer clock;
    clock.start();
    double lastWork = 0;
    while (elapsedMs(clock) - lastWork < quietMs) {
        watch.delivered = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (watch.delivered > 0)
            lastWork = elapsedMs(clock);
    }
}

int tileCount(DocumentsView& view)
{
    return int(view.detailView()->findChildren<PageThumbnail*>().size());
}

class Bench
{
public:
    Bench() { toolBar.resize(1280, 40); }

    std::unique_ptr<DocumentsView> makeView(ModelContext& context)
    {
        auto view
            = std::make_unique<DocumentsView>(ScreenEnvironment { *app, *services, context, &toolBar }, documents);
        view->resize(1040, 740);
        return view;
    }

    // Store just opened to the list painted.
    std::optional<double> firstFrame(const QString& path)
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        EventWatch watch;
        QElapsedTimer clock;
        clock.start();
        auto view = makeView(container->mainContext());
        watch.watchPaintOf(view->list()->viewport());
        view->show();
        const auto spin = spinUntil(clock, [&] { return watch.painted; });
        if (!spin || view->listModel().rowCount() == 0)
            return std::nullopt;
        visibleRows = view->list()->viewport()->height() / 40 + 1;
        view->hide();
        return spin->at;
    }

    // The same rows as plain labels: the documents fetched, the texts of the rows on screen opened,
    // a plain list of them shown and painted.
    double firstFrameRaw(const QString& path)
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        EventWatch watch;
        QElapsedTimer clock;
        clock.start();
        const auto items = container->mainContext().fetch<DocumentItem>();
        QListWidget list;
        list.resize(300, 740);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const DocumentItem& item = *items[i];
            const bool shown = int(i) < visibleRows;
            list.addItem(shown ? QString::fromUtf8(decryptData(item.encryptedName)) + QLatin1Char('\n')
                                 + QString::fromUtf8(decryptData(item.encryptedExpiryDate))
                               : QString());
        }
        watch.watchPaintOf(list.viewport());
        list.show();
        const auto spin = spinUntil(clock, [&] { return watch.painted; });
        return spin ? spin->at : 0;
    }

    int visibleRows = 20;
    const SidebarSelection documents = SidebarSelection::vault(VaultSection::documents);
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    ScreenBench::quietSizeHintWarnings();

    Bench bench;
    // The layers clear the key when made: the vault is unlocked after them.
    const SymmetricKey key = SymmetricKey::random();
    currentVaultKey.store(key);
    const QString path = home.filePath(QStringLiteral("Vault.sqlite"));
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        fill(container->mainContext(), key);
    }

    Stat first, firstRaw;
    for (int run = 0; run <= runs; ++run) {
        const auto frame = bench.firstFrame(path);
        if (!frame) {
            std::fprintf(stderr, "The list was not drawn\n");
            return 1;
        }
        const double raw = bench.firstFrameRaw(path);
        if (run == 0)
            continue;
        first.values.push_back(*frame);
        firstRaw.values.push_back(raw);
    }

    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto view = bench.makeView(container->mainContext());
    view->show();
    EventWatch watch;
    spinUntilIdle(watch);
    std::vector<std::shared_ptr<DocumentItem>> live;
    for (const auto& item : container->mainContext().fetch<DocumentItem>())
        if (!item->deletedAt)
            live.push_back(item);
    const auto keyCopy = currentVaultKey.load();

    // Documents selected for the first time, each beside decoding its two thumbnails alone.
    Stat selectCold, longestTurn, decodeRaw;
    const auto select = [&](const std::shared_ptr<DocumentItem>& item) -> std::optional<Spin> {
        QElapsedTimer clock;
        clock.start();
        watch.watchPaintOf(nullptr);
        view->viewModel().setSelectedID(item->id);
        const double startedTurn = elapsedMs(clock);
        const auto shown = spinUntil(
            clock,
            [&] {
                return view->detailView()->item() == item && tileCount(*view) == int(item->pageImageFileNames().size())
                    && view->detailView()->isVisible();
            },
            startedTurn);
        if (!shown)
            return std::nullopt;
        watch.watchPaintOf(view->detailView());
        const auto painted = spinUntil(
            clock, [&] { return watch.painted; }, shown->longestTurn);
        return painted;
    };
    QScrollBar* bar = view->list()->verticalScrollBar();
    std::vector<std::shared_ptr<DocumentItem>> selected;
    for (int run = 0; run <= runs; ++run) {
        // As a user does: the list scrolled to documents not seen yet, left to rest, one on screen
        // picked.
        bar->setValue(std::min(bar->maximum(), (run + 1) * 4 * bar->pageStep()));
        restFor(restMs);
        spinUntilIdle(watch);
        QListView* list = view->list();
        const auto at = view->listModel().itemAt(list->indexAt(list->viewport()->rect().center()).row());
        if (!at) {
            std::fprintf(stderr, "No document in the middle of the list\n");
            return 1;
        }
        const auto item = at;
        selected.push_back(item);
        const auto spin = select(item);
        if (!spin) {
            std::fprintf(stderr, "The pages were not shown\n");
            return 1;
        }
        spinUntilIdle(watch);
        QElapsedTimer clock;
        clock.start();
        for (const QString& name : item->pageImageFileNames())
            openPageImage(name, keyCopy, DocumentPageThumbnails::maxThumbnailPixels);
        const double raw = elapsedMs(clock);
        if (run == 0)
            continue;
        selectCold.values.push_back(spin->at);
        longestTurn.values.push_back(spin->longestTurn);
        decodeRaw.values.push_back(raw);
    }

    // The last few documents again, their pages decoded: each selection until the detail is painted.
    Stat selectWarm;
    for (int run = 0; run <= runs; ++run) {
        // The last two selected in turn, starting with the one not selected now.
        const auto& earlier = selected[selected.size() - 2];
        const auto& later = selected.back();
        const auto spin = select(run % 2 ? later : earlier);
        if (!spin) {
            std::fprintf(stderr, "The detail was not repainted\n");
            return 1;
        }
        spinUntilIdle(watch);
        if (run > 0)
            selectWarm.values.push_back(spin->at);
    }

    // A page of scrolling, down until the end and then up, until the list is repainted.
    Stat scroll;
    for (int run = 0; run <= runs * 2; ++run) {
        const bool down = bar->value() + bar->pageStep() <= bar->maximum();
        const int target = down ? bar->value() + bar->pageStep() : bar->value() - bar->pageStep();
        QElapsedTimer clock;
        clock.start();
        watch.watchPaintOf(view->list()->viewport());
        bar->setValue(std::clamp(target, bar->minimum(), bar->maximum()));
        const auto spin = spinUntil(
            clock, [&] { return watch.painted; }, elapsedMs(clock));
        if (!spin) {
            std::fprintf(stderr, "The list was not repainted after scrolling\n");
            return 1;
        }
        spinUntilIdle(watch);
        if (run > 0)
            scroll.values.push_back(spin->at);
    }

    // Every document looked at once; beside it, every document's thumbnails decoded and kept.
    const double before = ScreenBench::resetPeak();
    for (const auto& item : live) {
        view->viewModel().setSelectedID(item->id);
        QElapsedTimer clock;
        clock.start();
        spinUntil(clock, [&] { return tileCount(*view) == int(item->pageImageFileNames().size()); });
    }
    spinUntilIdle(watch);
    const double screenPeak = residentMiB("VmHWM:") - before;
    view.reset();
    container.reset();
    const double rawBefore = ScreenBench::resetPeak();
    {
        std::vector<QImage> kept;
        for (const auto& item : live)
            for (const QString& name : item->pageImageFileNames())
                kept.push_back(openPageImage(name, keyCopy, DocumentPageThumbnails::maxThumbnailPixels));
    }
    const double rawPeak = residentMiB("VmHWM:") - rawBefore;

    std::printf("Documents screen, %d documents of two pages (median (range) of %d runs):\n", documentCount, runs);
    print("first frame (store just opened)", first);
    print("  raw: the same rows as plain labels", firstRaw);
    print("document on screen selected after scrolling to it", selectCold);
    print("  longest main-thread turn meanwhile (goal < 16)", longestTurn);
    print("  raw: its two thumbnails decoded alone", decodeRaw);
    print("document selected, pages decoded (goal < 16)", selectWarm);
    print("a page of list scrolling (goal < 16)", scroll);
    std::printf("  %-52s %8.1f MiB\n", "peak memory, every document looked at once", screenPeak);
    std::printf("  %-52s %8.1f MiB\n", "  raw: every document's thumbnails decoded and kept", rawPeak);
    const bool met = selectWarm.median() < frameGoalMs && scroll.median() < frameGoalMs
        && longestTurn.median() < frameGoalMs && screenPeak < rawPeak / 4;
    return met ? 0 : 1;
}
