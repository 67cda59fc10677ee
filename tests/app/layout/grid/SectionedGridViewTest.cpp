#include "app/layout/grid/SectionedGridView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using Grid = SectionedGridView;

QUuid keyOf(int section, int item)
{
    return QUuid(uint(section), ushort(item >> 16), ushort(item & 0xFFFF), 1, 2, 3, 4, 5, 6, 7, 8);
}

// Sections titled "Section 0", "Section 1", ... with `counts[s]` cells each.
std::vector<Grid::Section> sectionsOf(const std::vector<int>& counts)
{
    std::vector<Grid::Section> sections;
    for (int s = 0; s < int(counts.size()); ++s) {
        Grid::Section section { QStringLiteral("Section %1").arg(s), {} };
        for (int i = 0; i < counts[std::size_t(s)]; ++i)
            section.keys.push_back(keyOf(s, i));
        sections.push_back(std::move(section));
    }
    return sections;
}

class SectionedGridViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Appearance::shared().setColorSchemeOverride(ColorScheme::light);
        // Single clicks wait for the time of a double click: keep that short.
        m_interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(40);
    }
    void TearDown() override { QGuiApplication::styleHints()->setMouseDoubleClickInterval(m_interval); }

    // Shows the grid with a viewport of exactly `viewport`.
    static void showWithViewport(Grid& grid, QSize viewport)
    {
        grid.resize(viewport);
        grid.show();
        grid.resize(viewport + grid.size() - grid.viewport()->size());
        QCoreApplication::processEvents();
        ASSERT_EQ(grid.viewport()->size(), viewport);
    }

    static QPoint centre(const Grid& grid, int section, int item)
    {
        return grid.cellRect(section, item).center().toPoint();
    }

    static void click(Grid& grid, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, at);
    }

    // What the window system delivers for a double click: press, release, double click, release.
    static void doubleClick(Grid& grid, QPoint at)
    {
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, at);
    }

private:
    int m_interval = 400;
};

TEST_F(SectionedGridViewTest, CellsAreAsWideAsTheSizeAndSeventyTwoHundredthsAsHighWithinTheSliderRange)
{
    struct Case
    {
        qreal given;
        QSizeF cell;
    };
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const std::vector<Case> cases {
        { 150, { 150, 108 } }, { 90, { 90, 64.8 } },     { 260, { 260, 187.2 } },
        { 200, { 200, 144 } }, { 40, { 90, 64.8 } },     { 0, { 90, 64.8 } },
        { -5, { 90, 64.8 } },  { 1000, { 260, 187.2 } }, { nan, { 150, 108 } },
    };
    Grid grid;
    for (const Case& c : cases) {
        grid.setCellWidth(c.given);
        EXPECT_DOUBLE_EQ(grid.cellSize().width(), c.cell.width()) << c.given;
        EXPECT_NEAR(grid.cellSize().height(), c.cell.height(), 1e-9) << c.given;
    }
}

TEST_F(SectionedGridViewTest, AsManyColumnsAsFitEachBetweenTheCellWidthAndOnePointThreeTimesIt)
{
    struct Case
    {
        qreal available;
        qreal cell;
        Grid::Columns columns;
    };
    const std::vector<Case> cases {
        { 470, 150, { 3, 150 } }, // three cells and two gaps, exactly
        { 469, 150, { 2, 195 } }, // a pixel short of three: two columns at their widest
        { 800, 150, { 5, 152 } }, { 100, 150, { 1, 150 } }, // narrower than a cell: still one column
        { 300, 150, { 1, 195 } }, { 1000, 90, { 10, 91 } }, { 1000, 260, { 3, 980.0 / 3 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Grid::columns(c.available, c.cell), c.columns) << c.available << " / " << c.cell;

    // Across every width: at least one column, each within its bounds, and more than one only
    // where they all fit.
    for (const qreal cell : { 90.0, 123.4, 150.0, 260.0 }) {
        for (qreal available = 0; available < 2400; available += 3.7) {
            const Grid::Columns columns = Grid::columns(available, cell);
            ASSERT_GE(columns.count, 1);
            ASSERT_GE(columns.width, cell);
            ASSERT_LE(columns.width, cell * Grid::maximumColumnRatio + 1e-9);
            if (columns.count > 1) {
                ASSERT_LE(columns.count * columns.width + (columns.count - 1) * Grid::spacing, available + 1e-9);
            }
            // One more column would not have fitted.
            ASSERT_GT((columns.count + 1) * cell + columns.count * Grid::spacing, available);
        }
    }
}

TEST_F(SectionedGridViewTest, LaysOutSectionsUnderTheirHeadersWithCellsCentredInTheirColumns)
{
    Grid grid;
    grid.setSections(sectionsOf({ 7, 3 }));
    // 20 + 3 × 195 + 2 × 10 + 20: three columns at their widest.
    showWithViewport(grid, { 645, 600 });
    ASSERT_EQ(grid.columns(), (Grid::Columns { 3, 195 }));

    const qreal header = grid.headerRect(0).height();
    EXPECT_EQ(grid.headerRect(0).topLeft(), QPointF(20, 20));
    EXPECT_EQ(grid.cellRect(0, 0), QRectF(20 + 22.5, 20 + header, 150, 108));
    EXPECT_EQ(grid.cellRect(0, 4).topLeft(), QPointF(20 + 205 + 22.5, 20 + header + 118));
    // Section 0 has three rows; the next header follows 18 below its last row.
    const qreal sectionEnd = 20 + header + 3 * 108 + 2 * 10;
    EXPECT_EQ(grid.headerRect(1).top(), sectionEnd + 18);
    EXPECT_EQ(grid.cellRect(1, 2).top(), sectionEnd + 18 + header);
    EXPECT_DOUBLE_EQ(grid.contentHeight(), sectionEnd + 18 + header + 108 + 20);

    // Bigger cells: fewer columns, the same sections.
    QSignalSpy visible(&grid, &Grid::visibleKeysChanged);
    grid.setCellWidth(260);
    EXPECT_EQ(grid.columns().count, 2);
    EXPECT_EQ(grid.cellRect(0, 2).top(), 20 + header + 187.2 + 10);
    EXPECT_EQ(visible.count(), 1);
}

TEST_F(SectionedGridViewTest, ClicksReportTheCellUnderThePointerWithTheirModifiers)
{
    Grid grid;
    grid.setSections(sectionsOf({ 7, 3 }));
    showWithViewport(grid, { 645, 800 });
    QSignalSpy clicked(&grid, &Grid::clicked);
    QSignalSpy empty(&grid, &Grid::emptySpaceClicked);

    click(grid, centre(grid, 0, 4));
    click(grid, centre(grid, 1, 2), Qt::ControlModifier);
    // Near a cell's corner, still on the cell.
    click(grid, grid.cellRect(0, 6).topLeft().toPoint() + QPoint(1, 1), Qt::ControlModifier);
    ASSERT_TRUE(clicked.count() == 3 || clicked.wait());
    ASSERT_EQ(clicked.count(), 3);
    EXPECT_EQ(clicked[0][0].value<QUuid>(), keyOf(0, 4));
    EXPECT_EQ(clicked[0][1].value<Qt::KeyboardModifiers>(), Qt::NoModifier);
    EXPECT_EQ(clicked[1][0].value<QUuid>(), keyOf(1, 2));
    EXPECT_EQ(clicked[1][1].value<Qt::KeyboardModifiers>(), Qt::ControlModifier);
    EXPECT_EQ(clicked[2][0].value<QUuid>(), keyOf(0, 6));
    EXPECT_TRUE(empty.isEmpty());

    // Between two cells, beside a cell in its column, after the last cell of a row, on a
    // header, below everything.
    const QRectF first = grid.cellRect(0, 0);
    const std::vector<QPoint> emptySpots {
        QPoint(int(first.right()) + 8, int(first.center().y())),
        QPoint(int(first.left()) - 5, int(first.center().y())),
        QPoint(int(first.center().x()), int(first.bottom()) + 5),
        centre(grid, 0, 6) + QPoint(205, 0),
        grid.headerRect(1).center().toPoint(),
        QPoint(300, 790),
    };
    for (const QPoint& spot : emptySpots) {
        EXPECT_FALSE(grid.keyAt(spot).has_value()) << spot.x() << "," << spot.y();
        click(grid, spot);
    }
    EXPECT_EQ(empty.count(), int(emptySpots.size()));

    // Pressed on one cell and let go on another, or on empty space: no click at all.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, centre(grid, 0, 0));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, centre(grid, 0, 1));
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, centre(grid, 0, 0));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, QPoint(300, 790));
    click(grid, centre(grid, 0, 3));
    ASSERT_TRUE(clicked.wait());
    EXPECT_EQ(clicked.count(), 4);
    EXPECT_EQ(clicked[3][0].value<QUuid>(), keyOf(0, 3));
    EXPECT_EQ(empty.count(), int(emptySpots.size()));
}

TEST_F(SectionedGridViewTest, ADoubleClickOpensWithoutCountingAsSingleClicksAndADragIsNoClick)
{
    Grid grid;
    grid.setSections(sectionsOf({ 7 }));
    showWithViewport(grid, { 645, 600 });
    QSignalSpy clicked(&grid, &Grid::clicked);
    QSignalSpy opened(&grid, &Grid::doubleClicked);
    QSignalSpy dragged(&grid, &Grid::dragRequested);

    doubleClick(grid, centre(grid, 0, 1));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].value<QUuid>(), keyOf(0, 1));

    // Dragged far enough: the screen is asked to start a drag, and it is no click.
    const QPoint from = centre(grid, 0, 2);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(grid.viewport(), from + QPoint(QApplication::startDragDistance() + 1, 0));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, from + QPoint(QApplication::startDragDistance() + 1, 0));
    ASSERT_EQ(dragged.count(), 1);
    EXPECT_EQ(dragged[0][0].value<QUuid>(), keyOf(0, 2));

    // Clicks come out in order, so once this one arrives no click of the double click or the drag is left.
    click(grid, centre(grid, 0, 5));
    ASSERT_TRUE(clicked.wait());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].value<QUuid>(), keyOf(0, 5));
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(SectionedGridViewTest, AContextMenuIsRequestedForTheCellUnderThePointerOnly)
{
    Grid grid;
    grid.setSections(sectionsOf({ 4 }));
    showWithViewport(grid, { 645, 600 });
    QSignalSpy requested(&grid, &Grid::contextMenuRequested);

    const QPoint onCell = centre(grid, 0, 3);
    QContextMenuEvent onCellEvent(QContextMenuEvent::Mouse, onCell, grid.viewport()->mapToGlobal(onCell));
    QCoreApplication::sendEvent(grid.viewport(), &onCellEvent);
    const QPoint away(600, 500);
    QContextMenuEvent awayEvent(QContextMenuEvent::Mouse, away, grid.viewport()->mapToGlobal(away));
    QCoreApplication::sendEvent(grid.viewport(), &awayEvent);

    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested[0][0].value<QUuid>(), keyOf(0, 3));
    EXPECT_EQ(requested[0][1].toPoint(), grid.viewport()->mapToGlobal(onCell));
}

TEST_F(SectionedGridViewTest, TheHeaderOfTheSectionScrolledIntoStaysPinnedOverItsCellsUntilItsSectionEnds)
{
    Grid grid;
    grid.setSections(sectionsOf({ 30, 30, 30 }));
    showWithViewport(grid, { 645, 400 });
    // Cells filled in red, so a header drawn over them shows.
    grid.setCellPainter([](QPainter& painter, const Grid::Cell& cell) { painter.fillRect(cell.rect, Qt::red); });
    QScrollBar* bar = grid.verticalScrollBar();
    const qreal header = grid.headerRect(0).height();
    EXPECT_FALSE(grid.pinnedSection().has_value());

    // Half-way down section 1: its header at the top, over a row of its cells.
    const int insideOne = int(grid.headerRect(1).top()) + 400;
    bar->setValue(insideOne);
    ASSERT_EQ(grid.pinnedSection(), 1);
    EXPECT_EQ(grid.sections()[1].title, QStringLiteral("Section 1"));
    EXPECT_EQ(grid.headerRect(1).top(), 0);
    // The row that the pinned header lies over.
    int coveredItem = 0;
    while (coveredItem < 30
           && !(grid.cellRect(1, coveredItem).top() < header && grid.cellRect(1, coveredItem).bottom() > header))
        coveredItem += 3;
    ASSERT_LT(coveredItem, 30);
    const QRectF covered = grid.cellRect(1, coveredItem);
    const QPoint underHeader(int(covered.center().x()), int(std::max<qreal>(covered.top(), 0) + 1));
    EXPECT_FALSE(grid.keyAt(underHeader).has_value());
    EXPECT_EQ(grid.keyAt(QPoint(underHeader.x(), int(header) + 2)), keyOf(1, coveredItem));
    const QImage shown = grid.viewport()->grab().toImage();
    EXPECT_NE(shown.pixelColor(underHeader), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(underHeader.x(), int(header) + 2), QColor(Qt::red));

    // The last rows of section 1 push its header up; section 2's header stays in its place.
    const qreal endOfOne = grid.headerRect(2).top() - Grid::sectionSpacing;
    bar->setValue(bar->value() + int(endOfOne) - 10);
    ASSERT_EQ(grid.pinnedSection(), 1);
    EXPECT_DOUBLE_EQ(grid.headerRect(1).bottom(), grid.headerRect(2).top() - Grid::sectionSpacing);
    EXPECT_LT(grid.headerRect(1).top(), 0);

    // Into section 2.
    bar->setValue(bar->value() + 200);
    EXPECT_EQ(grid.pinnedSection(), 2);
    EXPECT_EQ(grid.headerRect(2).top(), 0);
}

TEST_F(SectionedGridViewTest, OnlyTheCellsInViewArePaintedAndAnnounced)
{
    // Ten thousand cells in sections of a month each.
    std::vector<int> counts(120, 83);
    counts.back() = 10000 - 119 * 83;
    Grid grid;
    grid.setSections(sectionsOf(counts));
    QSignalSpy visible(&grid, &Grid::visibleKeysChanged);
    showWithViewport(grid, { 645, 360 });
    std::vector<QUuid> painted;
    grid.setCellPainter([&](QPainter&, const Grid::Cell& cell) {
        EXPECT_EQ(cell.key, keyOf(cell.section, cell.item));
        painted.push_back(cell.key);
    });

    const auto paintedNow = [&] {
        painted.clear();
        grid.viewport()->grab();
        return QList<QUuid>(painted.begin(), painted.end());
    };
    ASSERT_FALSE(visible.isEmpty());
    EXPECT_EQ(visible.last()[0].value<QList<QUuid>>(), grid.visibleKeys());
    // The first rows of the first section: three rows of three.
    const QList<QUuid> top = paintedNow();
    EXPECT_EQ(top, grid.visibleKeys());
    EXPECT_EQ(top.size(), 9);
    EXPECT_EQ(top.first(), keyOf(0, 0));

    // Half-way down: the rows in view only, and the keys announced.
    QScrollBar* bar = grid.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const QList<QUuid> middle = paintedNow();
    EXPECT_EQ(middle, grid.visibleKeys());
    EXPECT_EQ(visible.last()[0].value<QList<QUuid>>(), middle);
    EXPECT_GE(middle.size(), 6);
    EXPECT_LE(middle.size(), 12);
    for (const QUuid& key : middle)
        EXPECT_GT(key.data1, 40u) << "section " << key.data1;

    // The end: the last cell is painted.
    bar->setValue(bar->maximum());
    const QList<QUuid> end = paintedNow();
    EXPECT_EQ(end, grid.visibleKeys());
    EXPECT_EQ(end.last(), keyOf(119, counts.back() - 1));
    EXPECT_LE(end.size(), 12);
    EXPECT_EQ(bar->maximum(), int(std::ceil(grid.contentHeight())) - 360);
}

TEST_F(SectionedGridViewTest, SelectedKeysReachThePainter)
{
    Grid grid;
    grid.setSections(sectionsOf({ 5 }));
    showWithViewport(grid, { 645, 600 });
    QSet<QUuid> selectedPainted;
    int paintedCells = 0;
    grid.setCellPainter([&](QPainter&, const Grid::Cell& cell) {
        ++paintedCells;
        if (cell.selected)
            selectedPainted.insert(cell.key);
    });
    grid.setSelectedKeys({ keyOf(0, 1), keyOf(0, 4), keyOf(3, 3) });
    grid.viewport()->grab();
    EXPECT_EQ(paintedCells, 5);
    EXPECT_EQ(selectedPainted, (QSet<QUuid> { keyOf(0, 1), keyOf(0, 4) }));
}

TEST_F(SectionedGridViewTest, AssistiveTechnologyReadsTheCellsInViewAsNamedImagesSelectedAsDrawn)
{
    Grid grid;
    grid.setSections(sectionsOf({ 30, 30 }));
    showWithViewport(grid, { 645, 360 });
    grid.setCellAccessibleName(
        [](const QUuid& key) { return QStringLiteral("Photo %1.%2").arg(key.data1).arg(key.data3); });
    grid.setSelectedKeys({ keyOf(0, 1) });

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->childCount(), grid.visibleKeys().size());
    QAccessibleInterface* first = list->child(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(QAccessible::Name), QStringLiteral("Photo 0.0"));
    EXPECT_EQ(first->role(), QAccessible::Graphic);
    EXPECT_FALSE(first->state().selected);
    EXPECT_TRUE(list->child(1)->state().selected);
    EXPECT_EQ(list->indexOfChild(list->child(4)), 4);
    EXPECT_EQ(first->parent(), list);

    // Found where it is drawn, the same interface each time.
    const QRectF cell = grid.cellRect(0, 4);
    const QPoint onCell = grid.viewport()->mapToGlobal(cell.center().toPoint());
    EXPECT_EQ(list->childAt(onCell.x(), onCell.y()), list->child(4));
    EXPECT_EQ(list->child(4)->rect(),
              QRect(grid.viewport()->mapToGlobal(cell.toAlignedRect().topLeft()), cell.toAlignedRect().size()));

    // Scrolled: other cells in view, and the first one gone from it.
    grid.verticalScrollBar()->setValue(int(grid.headerRect(1).top()) + 60);
    ASSERT_EQ(list->childCount(), grid.visibleKeys().size());
    EXPECT_EQ(list->child(0)->text(QAccessible::Name),
              QStringLiteral("Photo %1.%2").arg(grid.visibleKeys()[0].data1).arg(grid.visibleKeys()[0].data3));
    EXPECT_EQ(grid.visibleKeys()[0].data1, 1u);
    EXPECT_TRUE(first->state().invisible);
    EXPECT_EQ(list->indexOfChild(first), -1);
}

TEST_F(SectionedGridViewTest, DragsTheScreenTakesAreHighlightedWhileOverTheGridAndTheScreenDecidesTheDrop)
{
    Grid grid;
    grid.setSections(sectionsOf({ 5 }));
    showWithViewport(grid, { 645, 600 });
    bool refuseDrops = true;
    int dropsOffered = 0;
    grid.setDropTarget([](const QMimeData& data) { return data.hasUrls(); },
                       [&](const QMimeData&) {
                           ++dropsOffered;
                           return !refuseDrops;
                       });
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")) });
    QMimeData text;
    text.setText(QStringLiteral("not a file"));
    const QPoint at(100, 100);

    const auto enter = [&](const QMimeData& data) {
        QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(grid.viewport(), &event);
        return event.isAccepted();
    };
    const auto drop = [&](const QMimeData& data) {
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(grid.viewport(), &event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    };

    // Text is not for this grid: no highlight, and a drop of it never reaches the screen.
    EXPECT_FALSE(enter(text));
    EXPECT_FALSE(grid.isDropHighlighted());
    EXPECT_FALSE(drop(text));
    EXPECT_EQ(dropsOffered, 0);

    // Files: highlighted while they hover, also where the screen will refuse the drop; the
    // highlight goes with the drag.
    EXPECT_TRUE(enter(files));
    EXPECT_TRUE(grid.isDropHighlighted());
    const QImage highlighted = grid.viewport()->grab().toImage();
    const int edge = int(Grid::dropHighlightInset + Grid::dropHighlightWidth / 2);
    EXPECT_EQ(highlighted.pixelColor(edge, 300).rgb(), Palette::interfaceAccent().rgb());
    EXPECT_EQ(highlighted.pixelColor(grid.viewport()->width() - 1 - edge, 300).rgb(), Palette::interfaceAccent().rgb());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(grid.viewport(), &leave);
    EXPECT_FALSE(grid.isDropHighlighted());
    EXPECT_NE(grid.viewport()->grab().toImage().pixelColor(edge, 300).rgb(), Palette::interfaceAccent().rgb());

    EXPECT_TRUE(enter(files));
    EXPECT_FALSE(drop(files));
    EXPECT_EQ(dropsOffered, 1);
    EXPECT_FALSE(grid.isDropHighlighted());

    refuseDrops = false;
    EXPECT_TRUE(enter(files));
    EXPECT_TRUE(drop(files));
    EXPECT_EQ(dropsOffered, 2);
    EXPECT_FALSE(grid.isDropHighlighted());
}

} // namespace
