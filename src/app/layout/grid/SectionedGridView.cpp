/*
 * Paints a scrolling grid of keyed cells under section headers and turns mouse and drop events
 * into signals and calls. relayout() computes the columns and the place of each section in content
 * coordinates, and painting, hit testing and the list of visible keys all read those placements,
 * with the scroll offset taken off for the viewport. A setter that affects geometry therefore ends
 * in relayout(), while one that affects only looks asks for a repaint. Single clicks are held back
 * for the double-click interval, so a double click on a cell does not report a click as well.
 */
#include "app/layout/grid/SectionedGridView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/layout/SectionLabel.h"
#include "app/layout/grid/SectionedGridAccessible.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <utility>

QSizeF SectionedGridView::cellSize(qreal cellWidth)
{
    return { cellWidth, cellWidth * cellHeightRatio };
}

// n columns have n - 1 gaps between them, so adding one gap to the room makes each column cost a
// cell plus a gap. If spacing were 10, a width of 330 and cells of 100 would give 340 / 110 =
// 3.09, so 3 columns, each (330 - 20) / 3 = 103.3 wide.
SectionedGridView::Columns SectionedGridView::columns(qreal availableWidth, qreal cellWidth)
{
    // A hair of slack, so that a width that fits exactly is not lost to rounding.
    const int count = std::max(1, int(std::floor((availableWidth + spacing) / (cellWidth + spacing) + 1e-9)));
    // Spare room widens the columns, not the cells. The lower bound matters when not even one cell
    // fits: the single column stays a full cell wide and reaches past the edge. Beyond the upper
    // bound, the rest of the room stays free at the right.
    const qreal width = (availableWidth - (count - 1) * spacing) / count;
    return { count, std::clamp(width, cellWidth, cellWidth * maximumColumnRatio) };
}

// The header height is measured from m_headerFont, so that member must be declared before it:
// members are initialised in the order of their declaration, not of this list.
SectionedGridView::SectionedGridView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_headerFont(SectionLabel::captionFont())
    , m_headerHeight(2 * headerPadding + QFontMetricsF(m_headerFont).height())
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Shown whenever there are cells, also when they fit: a bar that came and went with the
    // scrolling would change the width, and with it the rows. Nothing at all shows no bar.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    m_clickTimer.setSingleShot(true);
    connect(&m_clickTimer, &QTimer::timeout, this, &SectionedGridView::flushPendingClick);
    connect(&Appearance::shared(), &Appearance::changed, viewport(), qOverload<>(&QWidget::update));
    SectionedGridAccessible::install();
    relayout();
}

void SectionedGridView::setSections(std::vector<Section> sections)
{
    if (sections == m_sections)
        return;
    // The sections are replaced before the policy changes, because showing or hiding the bar can
    // resize the viewport and so run relayout() at once. The relayout() at the end is still needed
    // when the width stays the same.
    m_sections = std::move(sections);
    setVerticalScrollBarPolicy(m_sections.empty() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    relayout();
}

void SectionedGridView::setCellWidth(qreal width)
{
    // std::clamp would let a NaN through, and since NaN never equals itself, the comparison below
    // would not stop it either.
    width = std::isfinite(width) ? std::clamp(width, minimumCellWidth, maximumCellWidth) : defaultCellWidth;
    if (width == m_cellWidth)
        return;
    m_cellWidth = width;
    relayout();
}

SectionedGridView::Columns SectionedGridView::columns() const
{
    return m_columns;
}

void SectionedGridView::setContentInsets(const QMarginsF& insets)
{
    if (insets == m_insets)
        return;
    m_insets = insets;
    relayout();
}

void SectionedGridView::setSelectedKeys(QSet<QUuid> keys)
{
    // Selection changes no geometry, so a repaint is enough.
    if (keys == m_selected)
        return;
    m_selected = std::move(keys);
    viewport()->update();
}

void SectionedGridView::setCellPainter(CellPainter painter)
{
    m_painter = std::move(painter);
    viewport()->update();
}

void SectionedGridView::setDropTarget(std::function<bool(const QMimeData&)> accepts,
                                      std::function<bool(const QMimeData&)> drop)
{
    m_accepts = std::move(accepts);
    m_drop = std::move(drop);
    // One function without the other counts as no drop target. A highlight still showing from a
    // drag in progress is then cleared.
    const bool takesDrops = m_accepts && m_drop;
    setAcceptDrops(takesDrops);
    viewport()->setAcceptDrops(takesDrops);
    if (!takesDrops)
        setDropHighlighted(false);
}

void SectionedGridView::relayout()
{
    const qreal available = viewport()->width() - m_insets.left() - m_insets.right();
    m_columns = columns(available, m_cellWidth);
    const qreal cellHeight = cellSize().height();
    m_placements.clear();
    m_placements.reserve(m_sections.size());
    qreal y = m_insets.top();
    for (const Section& section : m_sections) {
        // Only between sections: the first one starts right at the top inset.
        if (!m_placements.empty())
            y += sectionSpacing;
        const int count = int(section.keys.size());
        // Rounds up: 7 keys in 3 columns give (7 + 2) / 3 = 3 rows. No keys give 2 / 3 = 0 rows,
        // and the section is then its header alone.
        const int rows = (count + m_columns.count - 1) / m_columns.count;
        const qreal gridTop = y + m_headerHeight;
        // There is one gap fewer than there are rows. Without the test, a section with no rows
        // would end above its own grid top.
        const qreal bottom = gridTop + (rows > 0 ? rows * cellHeight + (rows - 1) * spacing : 0);
        m_placements.push_back({ y, gridTop, rows, bottom });
        y = bottom;
    }
    m_contentHeight = y + m_insets.bottom();

    const int page = viewport()->height();
    // The placements must be complete before the range is set: if that moves the bar,
    // scrollContentsBy() reads them straight away.
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(page);
    // May move the content, which brings its own update of the keys in view.
    bar->setRange(0, std::max(0, int(std::ceil(m_contentHeight)) - page));
    viewport()->update();
    // Needed even when the bar has not moved, since new sections or columns can put other keys in
    // the same view.
    updateVisibleKeys();
}

qreal SectionedGridView::scrollOffset() const
{
    return verticalScrollBar()->value();
}

// The sections' bottoms rise in order, so a binary search finds the first one lying below y. With
// bottoms at 200 and 450, y = 199 gives section 0 and y = 200 gives section 1. Between two
// sections it is the later one, and past the last it is the number of sections, which callers must
// check before indexing.
int SectionedGridView::firstSectionBelow(qreal y) const
{
    const auto found
        = std::upper_bound(m_placements.begin(), m_placements.end(), y,
                           [](qreal value, const Placement& placement) { return value < placement.bottom; });
    return int(found - m_placements.begin());
}

QRectF SectionedGridView::cellRect(int section, int item) const
{
    const Placement& placement = m_placements[std::size_t(section)];
    const QSizeF size = cellSize();
    // Cells fill a row before the next begins: with 3 columns, item 7 is in row 2, column 1, both
    // counted from 0. The cell is centred in its column, which may be wider.
    const int row = item / m_columns.count;
    const int column = item % m_columns.count;
    const qreal left = m_insets.left() + column * (m_columns.width + spacing) + (m_columns.width - size.width()) / 2;
    return { QPointF(left, placement.gridTop + row * rowPitch() - scrollOffset()), size };
}

std::optional<QRectF> SectionedGridView::visibleCellRect(const QUuid& key) const
{
    // m_visibleKeys and m_visiblePlaces run in parallel, so a key's index also finds its section
    // and item. If a key occurs more than once, its first visible cell is the one found.
    const qsizetype index = m_visibleKeys.indexOf(key);
    if (index < 0)
        return std::nullopt;
    const auto& [section, item] = m_visiblePlaces[std::size_t(index)];
    return cellRect(section, item);
}

std::optional<int> SectionedGridView::pinnedSection() const
{
    const qreal offset = scrollOffset();
    const int section = firstSectionBelow(offset);
    // Strictly above the view's top: a section starting exactly there shows its header in its
    // normal place. In the gap before a section, the search finds that later section, whose top is
    // still below, so nothing is pinned.
    if (section < int(m_placements.size()) && m_placements[std::size_t(section)].top < offset)
        return section;
    return std::nullopt;
}

// Returns viewport coordinates. For a section ending at 500 with a header 30 high, an offset of
// 480 gives min(480, 470) = 470, so the header sits 10 px above the view's top and is partly
// pushed out. An empty section ends with its header, which therefore scrolls away without pinning.
QRectF SectionedGridView::headerRect(int section) const
{
    const Placement& placement = m_placements[std::size_t(section)];
    const qreal offset = scrollOffset();
    qreal top = placement.top;
    // Pinned, until the end of its section pushes it up and away.
    if (top < offset && offset < placement.bottom)
        top = std::min(offset, placement.bottom - m_headerHeight);
    const qreal width = viewport()->width() - m_insets.left() - m_insets.right();
    return { m_insets.left(), top - offset, width, m_headerHeight };
}

std::optional<QUuid> SectionedGridView::keyAt(const QPoint& position) const
{
    // The pinned header is drawn over the cells, so a point on it must not reach the cell beneath.
    if (const auto pinned = pinnedSection()) {
        const QRectF header = headerRect(*pinned);
        if (position.y() >= header.top() && position.y() < header.bottom())
            return std::nullopt;
    }
    const qreal y = position.y() + scrollOffset();
    const int section = firstSectionBelow(y);
    // Past the last section, on a header, or in the gap above one.
    if (section >= int(m_placements.size()) || y < m_placements[std::size_t(section)].gridTop)
        return std::nullopt;
    const QSizeF size = cellSize();
    const qreal down = y - m_placements[std::size_t(section)].gridTop;
    const int row = int(std::floor(down / rowPitch()));
    // The row pitch includes the gap below the cells, and a point in that gap belongs to no cell.
    if (down - row * rowPitch() >= size.height())
        return std::nullopt;
    const qreal across = position.x() - m_insets.left();
    if (across < 0)
        return std::nullopt;
    const int column = int(std::floor(across / (m_columns.width + spacing)));
    // A column can be wider than its cell, so the strips on both sides of the cell count as empty,
    // as does the gap after the column.
    const qreal left = column * (m_columns.width + spacing) + (m_columns.width - size.width()) / 2;
    if (column >= m_columns.count || across < left || across >= left + size.width())
        return std::nullopt;
    const std::vector<QUuid>& keys = m_sections[std::size_t(section)].keys;
    // The last row may be short: with 7 keys in 3 columns, row 2, column 2 would be item 8, which
    // does not exist.
    const std::size_t item = std::size_t(row) * std::size_t(m_columns.count) + std::size_t(column);
    return item < keys.size() ? std::optional(keys[item]) : std::nullopt;
}

// Calls `visit(section, item)` for each cell that reaches into the band from `top` to `bottom`
// of the scrolled content, in grid order, looking at no row outside it.
template<class Visit>
static void forEachCellIn(qreal top, qreal bottom, int firstSection, const auto& placements, const auto& sections,
                          int columns, qreal cellHeight, qreal pitch, Visit visit)
{
    // Sections lie in ascending order, so the first one that starts at or below the band ends the
    // search.
    for (std::size_t s = std::size_t(firstSection); s < placements.size() && placements[s].top < bottom; ++s) {
        const auto& placement = placements[s];
        const int count = int(sections[s].keys.size());
        // Jumps straight to the first row that can matter: with the grid at 100, a pitch of 50 and
        // the band from 260, it is floor(160 / 50) = 3, which starts at 250. A band beginning
        // above the grid gives a negative number, raised to row 0.
        int row = std::max(0, int(std::floor((top - placement.gridTop) / pitch)));
        for (; row < placement.rows; ++row) {
            const qreal rowTop = placement.gridTop + row * pitch;
            if (rowTop >= bottom)
                break;
            // The band can begin in the gap under that row. With cells 40 high, row 3 ends at 290,
            // so a band from 295 skips it.
            if (rowTop + cellHeight <= top)
                continue;
            for (int item = row * columns; item < std::min(count, (row + 1) * columns); ++item)
                visit(int(s), item);
        }
    }
}

void SectionedGridView::updateVisibleKeys()
{
    const qreal top = scrollOffset();
    QList<QUuid> keys;
    std::vector<std::pair<int, int>> places;
    forEachCellIn(top, top + viewport()->height(), firstSectionBelow(top), m_placements, m_sections, m_columns.count,
                  cellSize().height(), rowPitch(), [&](int section, int item) {
                      keys.append(m_sections[std::size_t(section)].keys[std::size_t(item)]);
                      places.emplace_back(section, item);
                  });
    // Stored even when the keys are the same, because the same keys can now lie in other sections
    // or at other positions, and visibleCellRect() relies on these places.
    m_visiblePlaces = std::move(places);
    if (keys == m_visibleKeys)
        return;
    // Keys and places are both up to date before the signal, so a receiver that asks the grid gets
    // answers for the new view.
    m_visibleKeys = std::move(keys);
    emit visibleKeysChanged(m_visibleKeys);
}

void SectionedGridView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    const qreal offset = scrollOffset();
    // The band is in content coordinates and only narrows the search. Whether something is drawn
    // is decided by testing its viewport rectangle against the exposed one.
    const qreal top = offset + exposed.top();
    const qreal bottom = offset + exposed.bottom() + 1;
    const std::optional<int> pinned = pinnedSection();
    const int first = firstSectionBelow(top);

    for (int s = first; s < int(m_placements.size()) && m_placements[std::size_t(s)].top < bottom; ++s) {
        const QRectF header = headerRect(s);
        // The pinned header is left for later, when it is painted on top of the cells.
        if (s != pinned && header.intersects(exposed))
            paintHeader(painter, s, header, false);
    }
    if (m_painter) {
        forEachCellIn(top, bottom, first, m_placements, m_sections, m_columns.count, cellSize().height(), rowPitch(),
                      [&](int section, int item) {
                          const QRectF rect = cellRect(section, item);
                          if (!rect.intersects(exposed))
                              return;
                          const QUuid& key = m_sections[std::size_t(section)].keys[std::size_t(item)];
                          // Whatever pen, clip or transform the cell painter sets must not carry
                          // over to the next cell or the headers.
                          painter.save();
                          m_painter(painter, Cell { key, section, item, rect, m_selected.contains(key) });
                          painter.restore();
                      });
    }
    // Over the cells that scroll beneath it.
    if (pinned)
        paintHeader(painter, *pinned, headerRect(*pinned), true);

    if (m_dropHighlighted) {
        // A stroke is centred on its path, so the path moves in by half the line width, and the
        // radius shrinks by the same half. With an inset of 4 and a width of 2, the path runs at 5
        // and the line covers 4 to 6.
        const qreal inset = dropHighlightInset + dropHighlightWidth / 2;
        QPainterPath outline;
        outline.addRoundedRect(QRectF(viewport()->rect()).adjusted(inset, inset, -inset, -inset),
                               dropHighlightRadius - dropHighlightWidth / 2,
                               dropHighlightRadius - dropHighlightWidth / 2);
        painter.strokePath(outline, QPen(Palette::interfaceAccent(), dropHighlightWidth));
    }
}

void SectionedGridView::paintHeader(QPainter& painter, int section, const QRectF& rect, bool pinned) const
{
    // The background spans the whole viewport, insets included, while the title keeps to the width
    // between them.
    if (pinned)
        painter.fillRect(QRectF(0, rect.top(), viewport()->width(), rect.height()),
                         Palette::material(Palette::Material::regular));
    painter.setFont(m_headerFont);
    painter.setPen(Palette::secondary());
    const QRectF text = rect.adjusted(0, headerPadding, 0, -headerPadding);
    const QString title
        = QFontMetricsF(m_headerFont).elidedText(m_sections[std::size_t(section)].title, Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
}

void SectionedGridView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The width decides the columns and the height the scroll range, so both need working out
    // again.
    relayout();
}

void SectionedGridView::scrollContentsBy(int, int)
{
    // Everything moves but the pinned header: the whole view is drawn again.
    viewport()->update();
    updateVisibleKeys();
}

void SectionedGridView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint position = event->position().toPoint();
    // A press on empty space is remembered as well, with no key, so that its release can be told
    // from one that ends a press on a cell.
    m_press = { keyAt(position), position, true };
    // A click held back on another cell is no part of this one's double click.
    if (m_pendingClick && m_press.key != m_pendingClick->key)
        flushPendingClick();
    event->accept();
}

void SectionedGridView::mouseMoveEvent(QMouseEvent* event)
{
    // Only a press that began on a cell can become a drag, and it does so once: after the request
    // it no longer counts.
    if (!m_press.counts || !m_press.key || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - m_press.position).manhattanLength() < QApplication::startDragDistance())
        return;
    // A drag is no click.
    m_press.counts = false;
    // The press is given up before the signal because a receiver may run the drag right here, in
    // an event loop of its own.
    emit dragRequested(*m_press.key);
}

void SectionedGridView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (!m_press.counts)
        return;
    m_press.counts = false;
    const std::optional<QUuid> key = keyAt(event->position().toPoint());
    // A press and release on different cells is no click. Two points on empty space compare equal,
    // as neither has a key.
    if (key != m_press.key)
        return;
    if (!key) {
        // Reported at once, since no double click on empty space is ever signalled.
        emit emptySpaceClicked();
        return;
    }
    // The modifiers are kept from the release: by the time the timer fires, the user may have let
    // go of the keys.
    m_pendingClick = PendingClick { *key, event->modifiers() };
    m_clickTimer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void SectionedGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const std::optional<QUuid> key = keyAt(event->position().toPoint());
    // Qt sends this event in place of the second press, so mousePressEvent() has not dealt with a
    // click waiting on another cell. It is reported here, before the double click.
    if (m_pendingClick && key != m_pendingClick->key)
        flushPendingClick();
    // A click still waiting now belongs to this cell and is swallowed by its double click.
    m_pendingClick.reset();
    m_clickTimer.stop();
    // The release that ends the double click is no click of its own.
    m_press = { key, event->position().toPoint(), false };
    if (key)
        emit doubleClicked(*key);
    event->accept();
}

void SectionedGridView::flushPendingClick()
{
    m_clickTimer.stop();
    if (!m_pendingClick)
        return;
    // Taken out before the signal, so a receiver that leads back here finds nothing pending and
    // the click is reported once.
    const PendingClick click = *std::exchange(m_pendingClick, std::nullopt);
    emit clicked(click.key, click.modifiers);
}

void SectionedGridView::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<QUuid> key = keyAt(event->pos());
    if (!key) {
        // An ignored event goes on to the parent widget, which may have a menu of its own.
        event->ignore();
        return;
    }
    emit contextMenuRequested(*key, event->globalPos());
    event->accept();
}

bool SectionedGridView::dragAccepted(const QMimeData* data) const
{
    // Both functions are checked before the call, as calling an empty std::function throws.
    return data && m_accepts && m_drop && m_accepts(*data);
}

void SectionedGridView::setDropHighlighted(bool highlighted)
{
    if (highlighted == m_dropHighlighted)
        return;
    m_dropHighlighted = highlighted;
    viewport()->update();
}

void SectionedGridView::dragEnterEvent(QDragEnterEvent* event)
{
    // An entering drag is the first move of it.
    dragMoveEvent(event);
}

void SectionedGridView::dragMoveEvent(QDragMoveEvent* event)
{
    // Asked again at each move, so the highlight and the answer to the drag source always agree.
    const bool accepted = dragAccepted(event->mimeData());
    setDropHighlighted(accepted);
    if (accepted)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SectionedGridView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDropHighlighted(false);
}

void SectionedGridView::dropEvent(QDropEvent* event)
{
    // A drop ends the drag without a leave event, so the highlight has to be cleared here, whether
    // or not the drop is taken.
    setDropHighlighted(false);
    // The data is checked once more before m_drop sees it, and m_drop can still refuse by
    // returning false.
    if (!dragAccepted(event->mimeData()) || !m_drop(*event->mimeData())) {
        event->ignore();
        return;
    }
    // What was dropped stays where it came from.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
