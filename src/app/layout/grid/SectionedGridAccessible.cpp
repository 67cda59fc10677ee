/*
 * Gives each painted cell an accessible interface and offers the cells in view as the children of
 * the grid. The grid's visible keys decide the number and order of children, and cellFor() turns a
 * key into its interface, made on first demand and then kept in m_cells by its registered id. A
 * cell stores no geometry or selection: it asks the grid at each query, so its answers follow
 * scrolling and selection without updates.
 */
#include "app/layout/grid/SectionedGridAccessible.h"

#include "app/layout/grid/SectionedGridView.h"

#include <QPointer>

// Bound to a key rather than a position, so a cell a reader holds on to still means the same
// record after scrolling. The guarded pointer turns null when the grid is destroyed, and the cell
// then reports itself invalid.
class SectionedGridAccessible::Cell : public QAccessibleInterface
{
public:
    Cell(SectionedGridView* grid, const QUuid& key)
        : m_grid(grid)
        , m_key(key)
    {
    }

    bool isValid() const override { return m_grid; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name && m_grid ? m_grid->cellAccessibleName(m_key) : QString();
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        // The grid answers in viewport coordinates, while accessibility expects screen
        // coordinates. A cell out of view has an empty rectangle.
        const std::optional<QRectF> cell = m_grid ? m_grid->visibleCellRect(m_key) : std::nullopt;
        if (!cell)
            return {};
        const QRect local = cell->toAlignedRect();
        return { m_grid->viewport()->mapToGlobal(local.topLeft()), local.size() };
    }

    QAccessible::Role role() const override { return QAccessible::Graphic; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        // A cell scrolled out of view stays valid and keeps its name, and only its state tells
        // that it can't be seen.
        if (!m_grid || !m_grid->visibleCellRect(m_key)) {
            state.invisible = true;
            state.offscreen = true;
        }
        state.selected = m_grid && m_grid->selectedKeys().contains(m_key);
        return state;
    }

    const QUuid& key() const { return m_key; }

private:
    QPointer<SectionedGridView> m_grid;
    QUuid m_key;
};

// Qt asks with the object's class name and then those of its base classes. Null leaves the object
// to the other factories.
static QAccessibleInterface* sectionedGridAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(SectionedGridView::staticMetaObject.className()) && object && object->isWidgetType())
        return new SectionedGridAccessible(static_cast<SectionedGridView*>(object));
    return nullptr;
}

void SectionedGridAccessible::install()
{
    // Each grid's constructor calls this, and the static initialiser runs once, so the factory is
    // not installed again.
    static const bool installed = (QAccessible::installFactory(sectionedGridAccessibleFactory), true);
    Q_UNUSED(installed);
}

SectionedGridAccessible::SectionedGridAccessible(SectionedGridView* grid)
    : QAccessibleWidget(grid, QAccessible::List)
{
}

// The cells are registered with QAccessible under their ids, so they are removed through it rather
// than deleted directly.
SectionedGridAccessible::~SectionedGridAccessible()
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
}

SectionedGridView* SectionedGridAccessible::grid() const
{
    return static_cast<SectionedGridView*>(widget());
}

QAccessibleInterface* SectionedGridAccessible::cellFor(const QUuid& key) const
{
    const auto known = m_cells.constFind(key);
    // An id whose interface is no longer registered falls through to a new cell, whose id replaces
    // the old one.
    if (known != m_cells.constEnd()) {
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(*known))
            return cell;
    }
    auto* cell = new Cell(grid(), key);
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int SectionedGridAccessible::childCount() const
{
    return int(grid()->visibleKeys().size());
}

QAccessibleInterface* SectionedGridAccessible::child(int index) const
{
    const QList<QUuid>& keys = grid()->visibleKeys();
    return index >= 0 && index < keys.size() ? cellFor(keys[index]) : nullptr;
}

int SectionedGridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Looks for the interface among the cells made so far. One that is known but scrolled out of
    // view also gives -1, as its key is not among the visible keys.
    for (auto known = m_cells.constBegin(); known != m_cells.constEnd(); ++known) {
        if (QAccessible::accessibleInterface(known.value()) == child)
            return int(grid()->visibleKeys().indexOf(known.key()));
    }
    return -1;
}

QAccessibleInterface* SectionedGridAccessible::childAt(int x, int y) const
{
    const std::optional<QUuid> key = grid()->keyAt(grid()->viewport()->mapFromGlobal(QPoint(x, y)));
    return key ? cellFor(*key) : nullptr;
}
