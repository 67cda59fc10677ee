#include "app/layout/ListColumn.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/TrashHeader.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QVBoxLayout>

ListColumn::ListColumn(QAbstractItemModel* model, QAbstractItemDelegate* delegate, Invitation invitation,
                       std::function<void()> emptyTrash, QWidget* parent)
    : QWidget(parent)
    , m_invitation(std::move(invitation))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_trashHeader = new TrashHeader(true, std::move(emptyTrash), this);
    m_trashHeader->hide();
    layout->addWidget(m_trashHeader);

    m_stack = new QStackedWidget(this);
    m_list = new QListView(m_stack);
    if (!model->parent())
        model->setParent(this);
    m_list->setModel(model);
    delegate->setParent(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->installEventFilter(this);
    m_stack->addWidget(m_list);

    auto* emptyPage = new QWidget(m_stack);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch();
    m_empty = new ContentUnavailableView(QString(), QString(), std::nullopt, emptyPage);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    emptyLayout->addWidget(m_empty);
    m_emptyAction = new BrandCapsuleButton(m_invitation.actionTitle, true, emptyPage);
    m_emptyAction->setObjectName(QStringLiteral("emptyStateAction"));
    connect(m_emptyAction, &QAbstractButton::clicked, this, &ListColumn::actionRequested);
    emptyLayout->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_stack->addWidget(emptyPage);
    layout->addWidget(m_stack, 1);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!m_showingSelection && current.isValid())
            emit rowChosen(current.row());
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        QMenu* menu = m_rowMenu ? m_rowMenu(m_list->indexAt(position).row()) : nullptr;
        if (!menu)
            return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });
}

void ListColumn::showListed(int count, bool trash, const QString& searchText, bool quietWhenEmpty)
{
    m_trashHeader->setVisible(trash);
    // From the rows listed: a search without matches empties the header's button too.
    m_trashHeader->setEmpty(count == 0);
    if (count > 0 || quietWhenEmpty) {
        m_stack->setCurrentWidget(m_list);
        return;
    }
    m_stack->setCurrentIndex(1);
    if (!searchText.isEmpty()) {
        m_empty->setTitle(ContentUnavailableView::noResultsTitle(searchText));
        m_empty->setSystemImage(QStringLiteral("magnifyingglass"));
        m_empty->setDescription(tr("Check the spelling or try a new search."));
        m_emptyAction->hide();
    } else if (!trash) {
        m_empty->setTitle(m_invitation.title);
        m_empty->setSystemImage(m_invitation.symbol);
        m_empty->setDescription(m_invitation.description);
        m_emptyAction->show();
    } else {
        m_empty->setTitle(tr("Recently Deleted Is Empty"));
        m_empty->setSystemImage(QStringLiteral("trash"));
        m_empty->setDescription(std::nullopt);
        m_emptyAction->hide();
    }
}

void ListColumn::showSelectedRow(int row)
{
    const QScopedValueRollback<bool> showing(m_showingSelection, true);
    if (row < 0) {
        m_list->selectionModel()->clear();
        return;
    }
    m_list->selectionModel()->setCurrentIndex(m_list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

void ListColumn::setDropTarget(std::function<bool(const QMimeData&)> accepts,
                               std::function<bool(const QMimeData&)> drop)
{
    m_accepts = std::move(accepts);
    m_drop = std::move(drop);
    setAcceptDrops(m_accepts && m_drop);
}

bool ListColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool remove = key->matches(QKeySequence::Delete);
        const bool copy = m_copy && key->matches(QKeySequence::Copy);
        if (remove || copy) {
            // The list's own Delete and Copy, ahead of any shortcut of the window.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (remove)
                    emit deleteRequested();
                else
                    m_copy();
            }
            return true;
        }
        // Without a Copy of the screen's own, a shortcut of the window may still take the key; the
        // view's own Copy never does: it would put the row's opened text on the clipboard unmarked
        // and never clear it.
        if (event->type() == QEvent::KeyPress && key->matches(QKeySequence::Copy))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ListColumn::dragEnterEvent(QDragEnterEvent* event)
{
    // No highlight of its own: the drop is taken or not.
    if (m_accepts && m_accepts(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ListColumn::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_accepts && m_accepts(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ListColumn::dropEvent(QDropEvent* event)
{
    if (!m_accepts || !m_accepts(*event->mimeData()) || !m_drop(*event->mimeData())) {
        event->ignore();
        return;
    }
    // What was dropped stays where it came from.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

ContentUnavailableView* ListColumn::emptyState() const
{
    return m_stack->currentWidget() == m_list ? nullptr : m_empty;
}
