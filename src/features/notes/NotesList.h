#pragma once

#include "app/sidebar/SidebarSelection.h"
#include "features/notes/NotesViewModel.h"

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

class BrandCapsuleButton;
class ContentUnavailableView;
class ModelContext;
class NoteListModel;
class QListView;
class QMenu;
class QStackedWidget;
class TrashHeader;

// The notes screen's list column: the notes of the sections in two-line rows under their group
// headers, which fold; the "Recently Deleted" header; the empty states. It follows and sets the
// screen's selection, reorders notes within a section by dragging, sends the selected note to
// "Recently Deleted" with the Delete key, offers each note's commands in its context menu, and
// hands files dropped on it to the screen, which makes a note of their text.
class NotesList : public QWidget
{
    Q_OBJECT
public:
    NotesList(NotesViewModel& viewModel, ModelContext& context, QWidget* parent = nullptr);

    // What to list: `notes` and `groups` are all the store holds, `sections` those shown.
    void setContent(std::vector<NotesViewModel::Section> sections, const SidebarSelection& selection,
                    NotesViewModel::Notes notes, NotesViewModel::Groups groups);
    // Selects the row of the screen's selected note, or none.
    void syncSelection();

    // A note's context menu: group and "Recently Deleted" for a live note; restore and deletion for
    // good for one in "Recently Deleted".
    QMenu* rowMenu(const std::shared_ptr<Note>& note, QWidget* parent);
    // The Delete key: the selected note goes to "Recently Deleted"; one already there stays.
    void deleteSelected();
    // Null takes the note out of its group. A failed save is undone and reported.
    void setGroup(const std::shared_ptr<Note>& note, std::shared_ptr<NoteGroup> group);
    // After a drag within one section; nothing in "Recently Deleted" or while anything is typed in
    // the search field, spaces too.
    void moveRows(const NotesViewModel::Notes& notes);

    NoteListModel& listModel() { return *m_listModel; }
    QListView* list() const { return m_list; }
    TrashHeader* trashHeader() const { return m_trashHeader; }
    // The empty state, or null while notes are listed.
    ContentUnavailableView* emptyState() const;
    BrandCapsuleButton* emptyStateAction() const { return m_emptyAction; }

signals:
    void newNoteRequested();
    // Local files dropped on the list, in the order given.
    void filesDropped(const QStringList& paths);
    // "Delete Permanently" in the header's confirmation.
    void emptyTrashRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showEmptyState();
    void applyColours();

    NotesViewModel& m_viewModel;
    ModelContext& m_context;
    SidebarSelection m_selection;
    NotesViewModel::Notes m_notes;
    NotesViewModel::Groups m_groups;
    bool m_syncingSelection = false;

    TrashHeader* m_trashHeader;
    QStackedWidget* m_stack;
    NoteListModel* m_listModel;
    QListView* m_list;
    ContentUnavailableView* m_empty;
    BrandCapsuleButton* m_emptyAction;
};
