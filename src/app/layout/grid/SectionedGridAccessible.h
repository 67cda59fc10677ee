#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QUuid>

class SectionedGridView;

// What assistive technology sees of a sectioned grid: the cells in view, each an image named by
// the screen and selected as drawn. The grid paints its cells itself, so they have no widgets of
// their own to be found by.
class SectionedGridAccessible : public QAccessibleWidget
{
public:
    // Makes the grids accessible through this class; once per process is enough.
    static void install();

    explicit SectionedGridAccessible(SectionedGridView* grid);
    ~SectionedGridAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

private:
    class Cell;

    SectionedGridView* grid() const;
    QAccessibleInterface* cellFor(const QUuid& key) const;

    // One interface a key for as long as the grid lives: a reader may hold on to a cell.
    mutable QHash<QUuid, QAccessible::Id> m_cells;
};
