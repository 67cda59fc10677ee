#include "features/documents/DocumentList.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/TrashHeader.h"
#include "common/Error.h"
#include "common/UuidText.h"
#include "features/documents/DocumentListModel.h"
#include "features/documents/DocumentRowDelegate.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContext.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

DocumentList::DocumentList(DocumentsViewModel& viewModel, ModelContext& context, std::function<void()> newDocument,
                           QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_context(context)
    , m_newDocument(std::move(newDocument))
{
    setObjectName(QStringLiteral("DocumentList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_trashHeader = new TrashHeader(
        true, [this] { emptyTrash(); }, this);
    layout->addWidget(m_trashHeader);

    m_stack = new QStackedWidget(this);
    m_model = new DocumentListModel(m_viewModel, this);
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("documentList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new DocumentRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // Rows drag out to the sidebar; files dropped anywhere on the column reach this widget.
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->installEventFilter(this);
    m_list->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_list);

    auto* emptyPage = new QWidget(m_stack);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch();
    m_empty = new ContentUnavailableView(QString(), QString(), std::nullopt, emptyPage);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    emptyLayout->addWidget(m_empty);
    m_emptyAction = new BrandCapsuleButton(tr("New Document"), true, emptyPage);
    m_emptyAction->setObjectName(QStringLiteral("emptyStateAction"));
    connect(m_emptyAction, &QAbstractButton::clicked, this, [this] {
        if (m_newDocument)
            m_newDocument();
    });
    emptyLayout->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_stack->addWidget(emptyPage);
    layout->addWidget(m_stack, 1);
    setAcceptDrops(true);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_syncingSelection)
            return;
        if (const auto item = m_model->itemAt(current.row()))
            m_viewModel.setSelectedID(item->id);
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(DocumentListModel::isHeaderRole).toBool())
            m_viewModel.toggleCollapsed(index.data(DocumentListModel::sectionIDRole).toString());
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const auto item = m_model->itemAt(m_list->indexAt(position).row());
        if (!item)
            return;
        QMenu* menu = rowMenu(item, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    connect(&m_viewModel, &DocumentsViewModel::selectedIDChanged, this, &DocumentList::syncSelectionToList);
    connect(&Appearance::shared(), &Appearance::changed, this, &DocumentList::applyColours);
    applyColours();
}

void DocumentList::setContent(std::vector<DocumentsViewModel::Section> sections, const DocumentsViewModel::Items& items,
                              const DocumentsViewModel::Groups& groups, const SidebarSelection& selection)
{
    m_items = items;
    m_groups = groups;
    m_selection = selection;
    m_model->setSections(std::move(sections));

    const bool trash = selection.kind() == SidebarSelection::Kind::trash;
    const bool isEmpty = m_model->itemCount() == 0;
    m_trashHeader->setVisible(trash);
    m_trashHeader->setEmpty(isEmpty);
    if (!isEmpty) {
        m_stack->setCurrentWidget(m_list);
    } else {
        m_stack->setCurrentIndex(1);
        // The text as typed: a search of spaces only still counts as a search.
        if (!m_viewModel.searchText().isEmpty()) {
            m_empty->setTitle(tr("No Results for “%1”").arg(m_viewModel.searchText()));
            m_empty->setSystemImage(QStringLiteral("magnifyingglass"));
            m_empty->setDescription(tr("Check the spelling or try a new search."));
            m_emptyAction->hide();
        } else if (!trash) {
            m_empty->setTitle(tr("No Documents"));
            m_empty->setSystemImage(QStringLiteral("person.text.rectangle"));
            m_empty->setDescription(tr("Keep passports, ID cards and licences here. Drop scans or PDFs to start one."));
            m_emptyAction->show();
        } else {
            m_empty->setTitle(tr("Recently Deleted Is Empty"));
            m_empty->setSystemImage(QStringLiteral("trash"));
            m_empty->setDescription(std::nullopt);
            m_emptyAction->hide();
        }
    }
    syncSelectionToList();
}

ContentUnavailableView* DocumentList::emptyState() const
{
    return m_stack->currentWidget() == m_list ? nullptr : m_empty;
}

void DocumentList::syncSelectionToList()
{
    const QScopedValueRollback<bool> syncing(m_syncingSelection, true);
    const int row = m_viewModel.selectedID() ? m_model->rowOf(*m_viewModel.selectedID()) : -1;
    if (row < 0) {
        m_list->selectionModel()->clear();
        return;
    }
    m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
}

QMenu* DocumentList::rowMenu(const std::shared_ptr<DocumentItem>& item, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("documentRowMenu"));
    QPointer<DocumentList> self(this);
    if (item->deletedAt) {
        menu->addAction(tr("Restore"), this, [self, item] {
            if (self)
                self->m_viewModel.restore(item, self->m_context);
        });
        // At once: only the header's "Empty" asks first.
        menu->addAction(tr("Delete Permanently"), this, [self, item] {
            if (self)
                self->m_viewModel.deletePermanently(item, self->m_context);
        });
        return menu;
    }
    // No send-to-phone entry: it shows only while a phone is connected over a link session, and
    // this build opens no link sessions.
    menu->addAction(tr("Edit…"), this, [self, item] {
        if (self)
            self->m_viewModel.openEditor(item);
    });
    menu->addAction(tr("Export PDF…"), this, [self, item] {
        if (self)
            self->m_viewModel.exportPDF(item);
    });
    QMenu* groups = menu->addMenu(tr("Move to Group"));
    groups->setObjectName(QStringLiteral("moveToGroupMenu"));
    groups->addAction(tr("Other"), this, [self, item] {
        if (self)
            self->moveDocument(item, nullptr);
    });
    DocumentsViewModel::Groups sorted = m_groups;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    for (const auto& group : sorted) {
        // A name as the user typed it: never read as a shortcut marker.
        QAction* entry = groups->addAction(QString(group->decryptedName()).replace(u'&', QStringLiteral("&&")));
        connect(entry, &QAction::triggered, this, [self, item, group] {
            if (self)
                self->moveDocument(item, group);
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Move to Recently Deleted"), this, [self, item] {
        if (self)
            self->m_viewModel.moveToTrash(item, self->m_context);
    });
    return menu;
}

void DocumentList::moveDocument(const std::shared_ptr<DocumentItem>& item, const std::shared_ptr<DocumentGroup>& group)
{
    item->group = group;
    try {
        m_context.save();
    } catch (const std::exception& error) {
        // Left pending, the move would show as done, then ride along with the next save or vanish
        // with the next rollback.
        m_context.rollback();
        m_viewModel.setErrorMessage(Error::describe(error, "DocumentList"));
    }
}

void DocumentList::deleteSelected()
{
    if (!m_viewModel.selectedID())
        return;
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const auto& item) { return item->id == *m_viewModel.selectedID(); });
    if (found != m_items.end() && !(*found)->deletedAt)
        m_viewModel.moveToTrash(*found, m_context);
}

bool DocumentList::dropFiles(const QList<QUrl>& urls)
{
    if (urls.isEmpty() || m_selection.kind() == SidebarSelection::Kind::trash)
        return false;
    const std::optional<QString> groupID = m_selection.kind() == SidebarSelection::Kind::group
        ? std::optional<QString>(m_selection.groupID())
        : std::nullopt;
    m_viewModel.openNewEditor(groupID, urls);
    return true;
}

void DocumentList::emptyTrash()
{
    m_viewModel.emptyTrash(m_items, m_context);
}

bool DocumentList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete)) {
            // The list's own Delete, ahead of any shortcut of the window.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                deleteSelected();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentList::dragEnterEvent(QDragEnterEvent* event)
{
    // No highlight of its own: the drop is taken or not.
    if (event->mimeData()->hasUrls() && m_selection.kind() != SidebarSelection::Kind::trash)
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocumentList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls() && m_selection.kind() != SidebarSelection::Kind::trash)
        event->acceptProposedAction();
    else
        event->ignore();
}

void DocumentList::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasUrls() || !dropFiles(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DocumentList::applyColours()
{
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->update();
}
