// The sectioned grid of the photos screen over 10,000 cells in sections of a month each, in a
// window of its own (offscreen unless QT_QPA_PLATFORM says otherwise). Each cell is painted from a
// thumbnail at the cell's size taken from a cache with a cost bound, as the screen's cache is; a
// thumbnail missing from it is copied from one of 64 made beforehand, so no decoding is measured.
// Beside it, in the same run and sides interleaved, the raw reference: a plain widget in a scroll
// area that draws the same thumbnails from the same kind of cache in fixed rows, without sections,
// headers or the grid's layout. Both are see-through, as the screens' scroll areas are over the
// window's background, so both paint every cell in view on each step.
// Each side scrolls from the top to the bottom by steps of 100 pixels, each step until repainted:
// the longest and the median frame, the cells painted a frame, and the peak resident memory over
// the scroll above the memory before it. Three runs, or as many as the argument says; medians and
// ranges of the runs' figures.
// Goal: no frame of the grid over 16 ms.
#include "IsolatedBench.h"
#include "ScreenBench.h"
#include "app/layout/grid/SectionedGridView.h"

#include <QApplication>
#include <QCache>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLinearGradient>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {

using ScreenBench::Spread;
using ScreenBench::spread;

constexpr int cellCount = 10'000;
constexpr int photosPerMonth = 83;
constexpr int madeThumbnails = 64;
constexpr int cacheBoundMiB = 64;
constexpr int step = 100;
constexpr int defaultRuns = 3;
constexpr qreal cornerRadius = 10;
constexpr double frameGoalMs = 16;
constexpr qreal cellWidth = SectionedGridView::defaultCellWidth;
const QSize windowSize(1040, 740);

// The thumbnails made beforehand, at the cell's size, with their rounded corners cut out once
// rather than clipped on every paint.
std::vector<QPixmap> makeThumbnails()
{
    const QSize size = SectionedGridView::cellSize(cellWidth).toSize();
    std::vector<QPixmap> made;
    for (int i = 0; i < madeThumbnails; ++i) {
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(0, 0), size), cornerRadius, cornerRadius);
        painter.setClipPath(shape);
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, QColor::fromHsv(i * 37 % 360, 120, 220));
        gradient.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 160, 120));
        painter.fillRect(picture.rect(), gradient);
        painter.setBrush(QColor::fromHsv((i * 53) % 360, 90, 250));
        painter.drawEllipse(QPointF(size.width() * 0.3, size.height() * 0.4), 18.0 + i % 7, 18.0 + i % 7);
        painter.end();
        made.push_back(QPixmap::fromImage(picture));
    }
    return made;
}

// A bounded cache of thumbnails: a miss costs a copy of a made one, as a decoded thumbnail costs
// its own memory.
class Thumbnails
{
public:
    explicit Thumbnails(const std::vector<QPixmap>& made)
        : m_made(made)
    {
        m_cache.setMaxCost(qsizetype(cacheBoundMiB) * 1024 * 1024);
    }

    const QPixmap& at(const QUuid& key, int index)
    {
        if (const QPixmap* cached = m_cache.object(key))
            return *cached;
        auto* pixmap = new QPixmap(m_made[std::size_t(index % madeThumbnails)].copy());
        const qsizetype cost = qsizetype(pixmap->width()) * pixmap->height() * 4;
        m_cache.insert(key, pixmap, cost);
        return *pixmap;
    }

private:
    const std::vector<QPixmap>& m_made;
    QCache<QUuid, QPixmap> m_cache;
};

// A photo's cell: the thumbnail, its border, thicker when selected.
void paintThumbnail(QPainter& painter, const QRectF& rect, const QPixmap& pixmap, bool selected)
{
    painter.drawPixmap(rect.topLeft(), pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(selected ? QPen(QColor(0x2F, 0x6F, 0xEB), 2.5) : QPen(QColor(0, 0, 0, 20), 1));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = painter.pen().widthF() / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
}

QUuid keyOf(int index)
{
    return QUuid(uint(index), 0x5eed, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0);
}

// A month's photos a section, the newest first.
std::vector<SectionedGridView::Section> monthSections()
{
    std::vector<SectionedGridView::Section> sections;
    for (int index = 0; index < cellCount; ++index) {
        if (index % photosPerMonth == 0) {
            const int month = index / photosPerMonth;
            sections.push_back({ QStringLiteral("%1 %2").arg(QLocale::c().monthName(12 - month % 12),
                                                             QString::number(2026 - month / 12)),
                                 {} });
        }
        sections.back().keys.push_back(keyOf(index));
    }
    return sections;
}

// The raw side: the same cells at fixed places, in as many columns as the grid shows.
class PlainThumbnails : public QWidget
{
public:
    PlainThumbnails(Thumbnails& thumbnails, int columns, int width)
        : m_thumbnails(thumbnails)
        , m_columns(columns)
    {
        const int rows = (cellCount + columns - 1) / columns;
        resize(width, int(std::ceil(2 * SectionedGridView::contentInset + rows * pitch())));
    }

    int painted = 0;

protected:
    static qreal pitch() { return SectionedGridView::cellSize(cellWidth).height() + SectionedGridView::spacing; }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QSizeF size = SectionedGridView::cellSize(cellWidth);
        const int firstRow = std::max(0, int((event->rect().top() - SectionedGridView::contentInset) / pitch()));
        const int lastRow = int((event->rect().bottom() - SectionedGridView::contentInset) / pitch());
        for (int index = firstRow * m_columns; index < std::min(cellCount, (lastRow + 1) * m_columns); ++index) {
            const QRectF rect(QPointF(SectionedGridView::contentInset
                                          + index % m_columns * (size.width() + SectionedGridView::spacing),
                                      SectionedGridView::contentInset + index / m_columns * pitch()),
                              size);
            painter.save();
            paintThumbnail(painter, rect, m_thumbnails.at(keyOf(index), index), index % 50 == 0);
            painter.restore();
            ++painted;
        }
    }

private:
    Thumbnails& m_thumbnails;
    int m_columns;
};

// Resets the peak to the current size; returns that size.
double resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return residentMiB("VmRSS:");
}

struct Scroll
{
    double longestMs;
    double medianMs;
    double cellsPerFrame;
    double peakMiB;
};

// Top to bottom by `step`, each step until `painted` was repainted.
Scroll scrollDown(QScrollBar* bar, QWidget* painted, const int& cellsPainted)
{
    bar->setValue(0);
    QCoreApplication::processEvents();
    const double before = resetPeak();
    ScreenBench::PaintWatch watch(painted);
    std::vector<double> frames;
    const int cellsBefore = cellsPainted;
    while (bar->value() < bar->maximum()) {
        watch.painted = false;
        QElapsedTimer clock;
        clock.start();
        bar->setValue(bar->value() + step);
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        frames.push_back(ScreenBench::elapsedMs(clock));
    }
    const double peak = residentMiB("VmHWM:") - before;
    return { *std::max_element(frames.begin(), frames.end()), ScreenBench::median(frames),
             double(cellsPainted - cellsBefore) / double(frames.size()), peak };
}

void printLine(const char* label, const Spread& s, const char* unit, const char* goal = "")
{
    std::printf("  %-44s %8.2f %-4s [%7.2f .. %7.2f]   %s\n", label, s.median, unit, s.low, s.high, goal);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    isolateBench(home);
    QApplication application(argc, argv);
    ScreenBench::quietSizeHintWarnings();

    const std::vector<QPixmap> made = makeThumbnails();
    const std::vector<SectionedGridView::Section> sections = monthSections();
    std::vector<int> firstIndex;
    for (int index = 0; const auto& section : sections) {
        firstIndex.push_back(index);
        index += int(section.keys.size());
    }

    std::vector<double> longest, median, cells, peak, longestRaw, medianRaw, cellsRaw, peakRaw;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : defaultRuns;
    for (int run = 0; run < runs; ++run) {
        int columns = 0;
        int contentWidth = 0;
        {
            Thumbnails thumbnails(made);
            int painted = 0;
            SectionedGridView grid;
            grid.setSections(sections);
            grid.setCellWidth(cellWidth);
            grid.setCellPainter([&](QPainter& painter, const SectionedGridView::Cell& cell) {
                const int index = firstIndex[std::size_t(cell.section)] + cell.item;
                paintThumbnail(painter, cell.rect, thumbnails.at(cell.key, index), index % 50 == 0);
                ++painted;
            });
            grid.resize(windowSize);
            grid.show();
            QCoreApplication::processEvents();
            columns = grid.columns().count;
            contentWidth = grid.viewport()->width();
            const Scroll scroll = scrollDown(grid.verticalScrollBar(), grid.viewport(), painted);
            longest.push_back(scroll.longestMs);
            median.push_back(scroll.medianMs);
            cells.push_back(scroll.cellsPerFrame);
            peak.push_back(scroll.peakMiB);
        }
        {
            Thumbnails thumbnails(made);
            QScrollArea area;
            area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // See-through, as the screens' scroll areas are over the window's background.
            area.viewport()->setAutoFillBackground(false);
            auto* plain = new PlainThumbnails(thumbnails, columns, contentWidth);
            area.setWidget(plain);
            // The scroll area made it opaque: see-through again, as the screens' content is.
            plain->setAutoFillBackground(false);
            area.resize(windowSize);
            area.show();
            QCoreApplication::processEvents();
            const Scroll scroll = scrollDown(area.verticalScrollBar(), plain, plain->painted);
            longestRaw.push_back(scroll.longestMs);
            medianRaw.push_back(scroll.medianMs);
            cellsRaw.push_back(scroll.cellsPerFrame);
            peakRaw.push_back(scroll.peakMiB);
        }
    }

    std::printf("Photo grid, %d cells in %zu sections, %s, scrolled by %d px, thumbnails cached up to %d MiB "
                "(median [range] of %d runs):\n",
                cellCount, sections.size(), qPrintable(QGuiApplication::platformName()), step, cacheBoundMiB, runs);
    char goal[64];
    std::snprintf(goal, sizeof goal, "goal < %.0f", frameGoalMs);
    printLine("longest frame", spread(longest), "ms", goal);
    printLine("  raw: plain drawn thumbnails", spread(longestRaw), "ms");
    printLine("median frame", spread(median), "ms");
    printLine("  raw: plain drawn thumbnails", spread(medianRaw), "ms");
    printLine("cells painted a frame", spread(cells), "");
    printLine("  raw: plain drawn thumbnails", spread(cellsRaw), "");
    printLine("peak memory over the scroll", spread(peak), "MiB");
    printLine("  raw: plain drawn thumbnails", spread(peakRaw), "MiB");
    std::fflush(stdout);
    return spread(longest).median < frameGoalMs ? 0 : 1;
}
