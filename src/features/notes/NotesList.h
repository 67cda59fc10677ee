#pragma once

#include "app/layout/ListColumn.h"
#include "app/sidebar/SidebarSelection.h"
#include "features/notes/NotesViewModel.h"

#include <QStringList>
#include <memory>
#include <vector>

class ModelContext;
class NoteListModel;
class QMenu;

// The notes screen's list column: the notes of the sections in two-line rows under their group
// headers, which fold; the "Recently Deleted" header; the empty states. It follows and sets the
// screen's selection, reorders notes within a section by dragging, sends the selected note to
// "Recently Deleted" with the Delete key, offers each note's commands in its context menu, and
// hands files dropped on it to the screen, which makes a note of their text.
class NotesList : public ListColumn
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

signals:
    void newNoteRequested();
    // Local files dropped on the list, in the order given.
    void filesDropped(const QStringList& paths);
    // "Delete Permanently" in the header's confirmation.
    void emptyTrashRequested();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    NotesViewModel& m_viewModel;
    ModelContext& m_context;
    SidebarSelection m_selection;
    NotesViewModel::Notes m_notes;
    NotesViewModel::Groups m_groups;
    NoteListModel* m_listModel;
};
