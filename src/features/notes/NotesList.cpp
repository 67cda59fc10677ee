#include "features/notes/NotesList.h"

#include "features/notes/NoteListModel.h"
#include "features/notes/NoteRowDelegate.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"

#include <QDragEnterEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace {

// The local files of a drag from outside; none for a row of the list itself.
QStringList droppedFiles(const QMimeData& data)
{
    QStringList files;
    if (data.hasFormat(NoteListModel::rowMimeType))
        return files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

NotesList::NotesList(NotesViewModel& viewModel, ModelContext& context, QWidget* parent)
    : ListColumn(
        new NoteListModel(viewModel), new NoteRowDelegate,
        { tr("No Notes"), QStringLiteral("note.text"),
          tr("Write a note, or drop a scan here to read its text into one."), tr("New Note") },
        [this] { emit emptyTrashRequested(); }, parent)
    , m_viewModel(viewModel)
    , m_context(context)
    , m_listModel(static_cast<NoteListModel*>(list()->model()))
{
    setObjectName(QStringLiteral("NotesList"));
    setAcceptDrops(true);
    list()->setObjectName(QStringLiteral("noteList"));
    list()->setDragEnabled(true);
    list()->setAcceptDrops(true);
    list()->setDropIndicatorShown(true);
    list()->setDragDropMode(QAbstractItemView::DragDrop);
    list()->setDefaultDropAction(Qt::MoveAction);
    list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    connect(this, &ListColumn::actionRequested, this, &NotesList::newNoteRequested);
    connect(this, &ListColumn::rowChosen, this, [this](int row) {
        if (const auto note = m_listModel->itemAt(row))
            m_viewModel.setSelectedID(note->id);
    });
    connect(list(), &QListView::clicked, this, [this](const QModelIndex& index) {
        // Any request to fold or unfold flips the state the section is in.
        if (index.data(NoteListModel::isHeaderRole).toBool())
            m_viewModel.toggleCollapsed(index.data(NoteListModel::sectionIDRole).toString());
    });
    setRowMenu([this](int row) {
        const auto note = m_listModel->itemAt(row);
        return note ? rowMenu(note, this) : nullptr;
    });
    connect(this, &ListColumn::deleteRequested, this, &NotesList::deleteSelected);
    connect(m_listModel, &NoteListModel::reorderRequested, this, &NotesList::moveRows);
}

void NotesList::setContent(std::vector<NotesViewModel::Section> sections, const SidebarSelection& selection,
                           NotesViewModel::Notes notes, NotesViewModel::Groups groups)
{
    m_selection = selection;
    m_notes = std::move(notes);
    m_groups = std::move(groups);
    const bool trash = selection.kind() == SidebarSelection::Kind::trash;
    m_listModel->setReorderable(!trash && m_viewModel.searchText().isEmpty());
    m_listModel->setSections(std::move(sections));
    showListed(m_listModel->itemCount(), trash, m_viewModel.searchText());
    syncSelection();
}

void NotesList::syncSelection()
{
    showSelectedRow(m_viewModel.selectedID() ? m_listModel->rowOf(*m_viewModel.selectedID()) : -1);
}

QMenu* NotesList::rowMenu(const std::shared_ptr<Note>& note, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("noteContextMenu"));
    QPointer<NotesList> self(this);
    if (note->deletedAt) {
        menu->addAction(tr("Restore"), this, [self, note] {
            if (self)
                self->m_viewModel.restore(note, self->m_context);
        });
        menu->addAction(tr("Delete Permanently"), this, [self, note] {
            if (self)
                self->m_viewModel.deletePermanently(note, self->m_context);
        });
        return menu;
    }
    QMenu* groups = menu->addMenu(tr("Move to Group"));
    groups->addAction(tr("Other"), this, [self, note] {
        if (self)
            self->setGroup(note, nullptr);
    });
    NotesViewModel::Groups sorted = m_groups;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    for (const auto& group : sorted) {
        QAction* entry = groups->addAction(group->decryptedName());
        connect(entry, &QAction::triggered, this, [self, note, group] {
            if (self)
                self->setGroup(note, group);
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Move to Recently Deleted"), this, [self, note] {
        if (self)
            self->m_viewModel.moveToTrash(note, self->m_context);
    });
    return menu;
}

void NotesList::deleteSelected()
{
    if (!m_viewModel.selectedID())
        return;
    const auto found = std::find_if(m_notes.begin(), m_notes.end(),
                                    [&](const auto& note) { return note->id == *m_viewModel.selectedID(); });
    // Never for good: a note in "Recently Deleted" stays there.
    if (found != m_notes.end() && !(*found)->deletedAt)
        m_viewModel.moveToTrash(*found, m_context);
}

void NotesList::setGroup(const std::shared_ptr<Note>& note, std::shared_ptr<NoteGroup> group)
{
    m_viewModel.setGroup(note, std::move(group), m_context);
}

void NotesList::moveRows(const NotesViewModel::Notes& notes)
{
    if (m_selection.kind() == SidebarSelection::Kind::trash || !m_viewModel.searchText().isEmpty())
        return;
    m_viewModel.move(notes, m_context);
}

void NotesList::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFiles(*event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void NotesList::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFiles(*event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void NotesList::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedFiles(*event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    // Accepted at once: the files are read and recognised afterwards, and what cannot be read is
    // left out without a word.
    event->acceptProposedAction();
    emit filesDropped(files);
}
