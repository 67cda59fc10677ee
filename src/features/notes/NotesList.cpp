#include "features/notes/NotesList.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/TrashHeader.h"
#include "features/notes/NoteListModel.h"
#include "features/notes/NoteRowDelegate.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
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
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_context(context)
{
    setObjectName(QStringLiteral("NotesList"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_trashHeader = new TrashHeader(
        true, [this] { emit emptyTrashRequested(); }, this);
    m_trashHeader->hide();
    layout->addWidget(m_trashHeader);

    m_stack = new QStackedWidget(this);
    m_listModel = new NoteListModel(m_viewModel, this);
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("noteList"));
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new NoteRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->installEventFilter(this);
    m_list->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_list);

    auto* emptyPage = new QWidget(m_stack);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch();
    m_empty = new ContentUnavailableView(QString(), QString(), std::nullopt, emptyPage);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    emptyLayout->addWidget(m_empty);
    m_emptyAction = new BrandCapsuleButton(tr("New Note"), true, emptyPage);
    m_emptyAction->setObjectName(QStringLiteral("emptyStateAction"));
    connect(m_emptyAction, &QAbstractButton::clicked, this, &NotesList::newNoteRequested);
    emptyLayout->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_stack->addWidget(emptyPage);
    layout->addWidget(m_stack, 1);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_syncingSelection)
            return;
        if (const auto note = m_listModel->noteAt(current.row()))
            m_viewModel.setSelectedID(note->id);
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Any request to fold or unfold flips the state the section is in.
        if (index.data(NoteListModel::isHeaderRole).toBool())
            m_viewModel.toggleCollapsed(index.data(NoteListModel::sectionIDRole).toString());
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const auto note = m_listModel->noteAt(m_list->indexAt(position).row());
        if (!note)
            return;
        QMenu* menu = rowMenu(note, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    connect(m_listModel, &NoteListModel::reorderRequested, this, &NotesList::moveRows);
    connect(&Appearance::shared(), &Appearance::changed, this, &NotesList::applyColours);
    applyColours();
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
    m_trashHeader->setVisible(trash);
    // From the listed sections: a search without matches empties the header's button too.
    m_trashHeader->setEmpty(m_listModel->noteCount() == 0);
    showEmptyState();
    syncSelection();
}

void NotesList::showEmptyState()
{
    if (m_listModel->noteCount() > 0) {
        m_stack->setCurrentWidget(m_list);
        return;
    }
    m_stack->setCurrentIndex(1);
    if (!m_viewModel.searchText().isEmpty()) {
        m_empty->setTitle(tr("No Results for “%1”").arg(m_viewModel.searchText()));
        m_empty->setSystemImage(QStringLiteral("magnifyingglass"));
        m_empty->setDescription(tr("Check the spelling or try a new search."));
        m_emptyAction->hide();
    } else if (m_selection.kind() != SidebarSelection::Kind::trash) {
        m_empty->setTitle(tr("No Notes"));
        m_empty->setSystemImage(QStringLiteral("note.text"));
        m_empty->setDescription(tr("Write a note, or drop a scan here to read its text into one."));
        m_emptyAction->show();
    } else {
        m_empty->setTitle(tr("Recently Deleted Is Empty"));
        m_empty->setSystemImage(QStringLiteral("trash"));
        m_empty->setDescription(std::nullopt);
        m_emptyAction->hide();
    }
}

ContentUnavailableView* NotesList::emptyState() const
{
    return m_stack->currentWidget() == m_list ? nullptr : m_empty;
}

void NotesList::syncSelection()
{
    const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
    const int row = m_viewModel.selectedID() ? m_listModel->rowOf(*m_viewModel.selectedID()) : -1;
    if (row < 0) {
        m_list->selectionModel()->clear();
        return;
    }
    m_list->selectionModel()->setCurrentIndex(m_listModel->index(row), QItemSelectionModel::ClearAndSelect);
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

bool NotesList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete)) {
            // The list's own Delete, before any shortcut of the window takes the key.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                deleteSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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

void NotesList::applyColours()
{
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->update();
}
