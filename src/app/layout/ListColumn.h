#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class BrandCapsuleButton;
class ContentUnavailableView;
class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QMenu;
class QMimeData;
class QStackedWidget;
class TrashHeader;

// The list column of a record screen: the "Recently Deleted" header, the rows, and in their place
// when nothing is listed an empty state: no results for a search, an empty "Recently Deleted", or
// the screen's invitation to add its first record. The screen owns what the rows mean; the column
// keeps the selection it shows apart from the one the user makes.
class ListColumn : public QWidget
{
    Q_OBJECT
public:
    // The empty state outside a search and outside "Recently Deleted", and its button's title.
    struct Invitation
    {
        QString title;
        QString symbol;
        QString description;
        QString actionTitle;
    };

    // The rows come from `model` (taken when it has no parent), drawn by `delegate` (taken);
    // `emptyTrash` runs after the header's confirmation.
    ListColumn(QAbstractItemModel* model, QAbstractItemDelegate* delegate, Invitation invitation,
               std::function<void()> emptyTrash, QWidget* parent = nullptr);

    // `count` records listed, in "Recently Deleted" when `trash`, found by `searchText` as typed
    // (spaces only still count as a search). With `quietWhenEmpty` an empty list shows no empty
    // state: something of the screen's stands in for it.
    void showListed(int count, bool trash, const QString& searchText, bool quietWhenEmpty = false);
    // Shows `row` as selected, or none for -1, without reporting it as chosen.
    void showSelectedRow(int row);
    // The menu for a right-click on a row, or null for none; the column shows it and deletes it
    // when it closes.
    void setRowMenu(std::function<QMenu*(int row)> rowMenu) { m_rowMenu = std::move(rowMenu); }
    // The Copy key in the list runs `copy`, ahead of any shortcut of the window; without it the
    // key is left to the window's shortcuts and the list copies nothing itself.
    void setCopyKey(std::function<void()> copy) { m_copy = std::move(copy); }
    // Drops from outside the list (files), taken by the column: `accepts` tells whether it takes
    // what is dragged, `drop` takes it and says whether it did; a drop taken is a copy. Without
    // them the column takes no drops.
    void setDropTarget(std::function<bool(const QMimeData&)> accepts, std::function<bool(const QMimeData&)> drop);

    QListView* list() const { return m_list; }
    TrashHeader* trashHeader() const { return m_trashHeader; }
    // The empty state, or null while rows are listed.
    ContentUnavailableView* emptyState() const;
    BrandCapsuleButton* emptyStateAction() const { return m_emptyAction; }

signals:
    // The user made `row` current.
    void rowChosen(int row);
    // The invitation's button.
    void actionRequested();
    // The Delete key in the list.
    void deleteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    Invitation m_invitation;
    std::function<QMenu*(int row)> m_rowMenu;
    std::function<void()> m_copy;
    std::function<bool(const QMimeData&)> m_accepts;
    std::function<bool(const QMimeData&)> m_drop;
    bool m_showingSelection = false;

    TrashHeader* m_trashHeader;
    QStackedWidget* m_stack;
    QListView* m_list;
    ContentUnavailableView* m_empty;
    BrandCapsuleButton* m_emptyAction;
};
