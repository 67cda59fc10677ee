#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMimeData;
class QPainter;

// A vertically scrolling grid of equal cells in titled sections. Each section's header stays pinned
// to the top while its section scrolls under it; the columns adapt to the width, as many as fit,
// each between the cell width and 1.3 times it. Only the rows in view are laid out and painted, so
// the number of cells costs nothing while scrolling.
//
// The grid keeps nothing of what it shows apart from the sections it was given: the screen hands
// it the sections and the selected keys, paints each cell through its painter and decides what
// a click, a menu request or a drop means.
class SectionedGridView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr qreal defaultCellWidth = 150;
    static constexpr qreal minimumCellWidth = 90;
    static constexpr qreal maximumCellWidth = 260;
    static constexpr qreal cellHeightRatio = 0.72;
    static constexpr qreal maximumColumnRatio = 1.3;
    // Between columns and between rows.
    static constexpr qreal spacing = 10;
    static constexpr qreal sectionSpacing = 18;
    // Above and below a header's title.
    static constexpr qreal headerPadding = 6;
    static constexpr qreal contentInset = 20;
    static constexpr qreal dropHighlightInset = 6;
    static constexpr qreal dropHighlightRadius = 16;
    static constexpr qreal dropHighlightWidth = 3;

    struct Section
    {
        QString title;
        // One per cell, in order; stable across updates, so a click reports what was clicked.
        std::vector<QUuid> keys;

        bool operator==(const Section&) const = default;
    };

    // A cell to paint, in the viewport's coordinates.
    struct Cell
    {
        QUuid key;
        int section;
        int item;
        QRectF rect;
        bool selected;
    };
    // Called for each cell in view on every paint; the painter's state is restored after each.
    using CellPainter = std::function<void(QPainter&, const Cell&)>;

    struct Columns
    {
        int count;
        qreal width;

        bool operator==(const Columns&) const = default;
    };

    // A cell of `cellWidth` (already within bounds) is 0.72 times as high as wide.
    static QSizeF cellSize(qreal cellWidth);
    // The columns that fit in `availableWidth` for cells of `cellWidth`: at least one.
    static Columns columns(qreal availableWidth, qreal cellWidth);

    explicit SectionedGridView(QWidget* parent = nullptr);

    void setSections(std::vector<Section> sections);
    const std::vector<Section>& sections() const { return m_sections; }

    // Kept between the minimum and the maximum; a value that is no number gives the default.
    void setCellWidth(qreal width);
    qreal cellWidth() const { return m_cellWidth; }
    QSizeF cellSize() const { return cellSize(m_cellWidth); }
    // The columns at the viewport's current width.
    Columns columns() const;

    // Space around the sections inside the scrolled content: `contentInset` on each side at first.
    void setContentInsets(const QMarginsF& insets);
    QMarginsF contentInsets() const { return m_insets; }

    // The cells drawn as selected.
    void setSelectedKeys(QSet<QUuid> keys);
    const QSet<QUuid>& selectedKeys() const { return m_selected; }

    void setCellPainter(CellPainter painter);
    // What assistive technology reads for a cell; nothing without it.
    void setCellAccessibleName(std::function<QString(const QUuid&)> name) { m_accessibleName = std::move(name); }
    QString cellAccessibleName(const QUuid& key) const { return m_accessibleName ? m_accessibleName(key) : QString(); }

    // Drops from outside: `accepts` tells whether what is dragged may be dropped here, and the
    // grid shows its highlight while such a drag hovers; `drop` takes it and says whether it did
    // (a drop taken is a copy). Without them the grid takes no drops.
    void setDropTarget(std::function<bool(const QMimeData&)> accepts, std::function<bool(const QMimeData&)> drop);
    bool isDropHighlighted() const { return m_dropHighlighted; }

    // Where a cell lies now, in the viewport's coordinates, whether in view or not.
    QRectF cellRect(int section, int item) const;
    // Where a section's header is drawn now: in its place, or pinned to the top.
    QRectF headerRect(int section) const;
    // The section whose header is pinned to the top, if one is.
    std::optional<int> pinnedSection() const;
    // The key of the cell at `position` in the viewport; none over empty space or a header.
    std::optional<QUuid> keyAt(const QPoint& position) const;
    // The keys of the cells in view, in grid order.
    const QList<QUuid>& visibleKeys() const { return m_visibleKeys; }
    // Where the cell of `key` lies, while it is in view.
    std::optional<QRectF> visibleCellRect(const QUuid& key) const;
    // The height of everything scrolled, insets included.
    qreal contentHeight() const { return m_contentHeight; }

signals:
    // A single click on a cell, reported once the time for a double click has passed, so the
    // clicks of a double click do not count as single ones.
    void clicked(const QUuid& key, Qt::KeyboardModifiers modifiers);
    void doubleClicked(const QUuid& key);
    // A click between or around the cells.
    void emptySpaceClicked();
    void contextMenuRequested(const QUuid& key, const QPoint& globalPosition);
    // The pointer was pressed on a cell and moved far enough to drag it; the screen starts the drag.
    void dragRequested(const QUuid& key);
    // The cells in view changed: scrolled, resized or other sections.
    void visibleKeysChanged(const QList<QUuid>& keys);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Where a section lies in the scrolled content.
    struct Placement
    {
        qreal top;
        qreal gridTop;
        int rows;
        qreal bottom;
    };

    void relayout();
    void updateVisibleKeys();
    qreal scrollOffset() const;
    qreal rowPitch() const { return cellSize().height() + spacing; }
    // The first section whose content reaches below `y` (content coordinates).
    int firstSectionBelow(qreal y) const;
    void paintHeader(QPainter& painter, int section, const QRectF& rect, bool pinned) const;
    bool dragAccepted(const QMimeData* data) const;
    void setDropHighlighted(bool highlighted);
    void flushPendingClick();

    std::vector<Section> m_sections;
    std::vector<Placement> m_placements;
    qreal m_cellWidth = defaultCellWidth;
    QMarginsF m_insets { contentInset, contentInset, contentInset, contentInset };
    Columns m_columns { 1, defaultCellWidth };
    qreal m_contentHeight = 0;
    QSet<QUuid> m_selected;
    QList<QUuid> m_visibleKeys;
    // The section and item of each key in view.
    std::vector<std::pair<int, int>> m_visiblePlaces;
    std::function<QString(const QUuid&)> m_accessibleName;
    CellPainter m_painter;
    QFont m_headerFont;
    qreal m_headerHeight = 0;

    std::function<bool(const QMimeData&)> m_accepts;
    std::function<bool(const QMimeData&)> m_drop;
    bool m_dropHighlighted = false;

    // The left button's press: on which cell, if any, and whether its release still counts.
    struct Press
    {
        std::optional<QUuid> key;
        QPoint position;
        bool counts = false;
    };
    Press m_press;
    // A single click held back until the time for a double click has passed.
    struct PendingClick
    {
        QUuid key;
        Qt::KeyboardModifiers modifiers;
    };
    std::optional<PendingClick> m_pendingClick;
    QTimer m_clickTimer;
};
