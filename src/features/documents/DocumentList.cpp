#include "features/documents/DocumentList.h"

#include "common/Error.h"
#include "common/UuidText.h"
#include "features/documents/DocumentListModel.h"
#include "features/documents/DocumentRowDelegate.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContext.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <algorithm>

DocumentList::DocumentList(DocumentsViewModel& viewModel, ModelContext& context, std::function<void()> newDocument,
                           QWidget* parent)
    : ListColumn(
        new DocumentListModel(viewModel), new DocumentRowDelegate,
        { tr("No Documents"), QStringLiteral("person.text.rectangle"),
          tr("Keep passports, ID cards and licences here. Drop scans or PDFs to start one."), tr("New Document") },
        [this] { emptyTrash(); }, parent)
    , m_viewModel(viewModel)
    , m_context(context)
    , m_newDocument(std::move(newDocument))
    , m_model(static_cast<DocumentListModel*>(list()->model()))
{
    setObjectName(QStringLiteral("DocumentList"));
    list()->setObjectName(QStringLiteral("documentList"));
    // Rows drag out to the sidebar; files dropped anywhere on the column reach this widget.
    list()->setDragDropMode(QAbstractItemView::DragOnly);
    list()->setDefaultDropAction(Qt::CopyAction);
    setAcceptDrops(true);

    connect(this, &ListColumn::actionRequested, this, [this] {
        if (m_newDocument)
            m_newDocument();
    });
    connect(this, &ListColumn::rowChosen, this, [this](int row) {
        if (const auto item = m_model->itemAt(row))
            m_viewModel.setSelectedID(item->id);
    });
    connect(list(), &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(DocumentListModel::isHeaderRole).toBool())
            m_viewModel.toggleCollapsed(index.data(DocumentListModel::sectionIDRole).toString());
    });
    setRowMenu([this](int row) {
        const auto item = m_model->itemAt(row);
        return item ? rowMenu(item, this) : nullptr;
    });
    connect(this, &ListColumn::deleteRequested, this, &DocumentList::deleteSelected);
    connect(&m_viewModel, &DocumentsViewModel::selectedIDChanged, this, &DocumentList::syncSelectionToList);
}

void DocumentList::setContent(std::vector<DocumentsViewModel::Section> sections, const DocumentsViewModel::Items& items,
                              const DocumentsViewModel::Groups& groups, const SidebarSelection& selection)
{
    m_items = items;
    m_groups = groups;
    m_selection = selection;
    m_model->setSections(std::move(sections));

    showListed(m_model->itemCount(), selection.kind() == SidebarSelection::Kind::trash, m_viewModel.searchText());
    syncSelectionToList();
}

void DocumentList::syncSelectionToList()
{
    showSelectedRow(m_viewModel.selectedID() ? m_model->rowOf(*m_viewModel.selectedID()) : -1);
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
