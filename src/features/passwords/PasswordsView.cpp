#include "features/passwords/PasswordsView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/ErrorAlert.h"
#include "app/layout/ListColumn.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/ScreenToolbar.h"
#include "app/layout/VaultSplitLayout.h"
#include "app/shell/clipboard/FieldCopy.h"
#include "common/Clock.h"
#include "credentials/store/PassItemTOTP.h"
#include "features/passwords/PasswordDetailView.h"
#include "features/passwords/PasswordEditorSheet.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/PasswordListModel.h"
#include "features/passwords/PasswordRowDelegate.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QString wordFor(const QString& field)
{
    return field == u"Username" ? PasswordsView::tr("Username") : PasswordsView::tr("Password");
}

} // namespace

PasswordsView::PasswordsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
    : QWidget(parent)
    , m_services(environment.services)
    , m_context(environment.context)
    , m_toolBar(environment.toolBar)
    , m_selection(selection)
{
    setObjectName(QStringLiteral("PasswordsView"));

    auto* listColumn = new QWidget;
    auto* listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 12, 0, 0);
    listLayout->setSpacing(0);
    m_title = new QLabel(listColumn);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(systemFont(17, QFont::Bold));
    m_title->setContentsMargins(12, 0, 12, 0);
    m_subtitle = new QLabel(listColumn);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(systemFont(11));
    m_subtitle->setContentsMargins(12, 2, 12, 8);
    listLayout->addWidget(m_title);
    listLayout->addWidget(m_subtitle);

    m_listModel = new PasswordListModel(m_viewModel, this);
    m_column = new ListColumn(
        m_listModel, new PasswordRowDelegate,
        { tr("No Passwords"), QStringLiteral("key.horizontal"), tr("Passwords you add are encrypted on this computer."),
          tr("New Password") },
        [this] { emptyTrash(); }, listColumn);
    m_list = m_column->list();
    m_list->setObjectName(QStringLiteral("passwordList"));
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->installEventFilter(this);
    connect(m_column, &ListColumn::actionRequested, this, [this] { m_viewModel.openNewEditor(); });
    listLayout->addWidget(m_column, 1);

    m_detailStack = new QStackedWidget;
    m_noSelection = new NoSelectionView(tr("No Password Selected"), QStringLiteral("key.horizontal"));
    m_detailStack->addWidget(m_noSelection);
    m_detail = new PasswordDetailView(m_services, m_context, m_viewModel);
    m_detailStack->addWidget(m_detail);

    auto* split = new VaultSplitLayout(listColumn, m_detailStack, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("passwordSearch"));
    m_search->setPlaceholderText(tr("Search passwords"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    connect(m_search, &QLineEdit::textChanged, &m_viewModel, &PasswordsViewModel::setSearchText);

    m_editAction = new QAction(tr("Edit"), this);
    m_editAction->setToolTip(
        tr("Edit (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_E).toString(QKeySequence::NativeText)));
    connect(m_editAction, &QAction::triggered, this, [this] {
        if (const auto item = selectedItem())
            m_viewModel.openEditor(item);
    });
    m_copyAction = new QAction(tr("Copy Password"), this);
    m_copyAction->setToolTip(
        tr("Copy Password (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_C).toString(QKeySequence::NativeText)));
    connect(m_copyAction, &QAction::triggered, this, [this] { copyField(selectedItem(), QStringLiteral("Password")); });
    m_newAction = new QAction(tr("New Password"), this);
    m_newAction->setToolTip(
        tr("New Password (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText)));
    connect(m_newAction, &QAction::triggered, this, [this] { m_viewModel.openNewEditor(); });

    connect(m_column, &ListColumn::rowChosen, this, [this](int row) {
        if (const auto item = m_listModel->itemAt(row))
            m_viewModel.setSelectedID(item->id);
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(PasswordListModel::isHeaderRole).toBool())
            m_viewModel.toggleSection(index.data(PasswordListModel::sectionIDRole).toString());
    });
    m_column->setRowMenu([this](int row) {
        const auto item = m_listModel->itemAt(row);
        return item ? contextMenu(item, this) : nullptr;
    });
    connect(m_listModel, &PasswordListModel::reorderRequested, this, &PasswordsView::reorder);

    connect(&m_viewModel, &PasswordsViewModel::searchTextChanged, this, [this] { m_reload.schedule(false); });
    connect(&m_viewModel, &PasswordsViewModel::collapsedSectionsChanged, this, [this] { m_reload.schedule(false); });
    connect(&m_viewModel, &PasswordsViewModel::selectedIDChanged, this, [this] {
        syncSelectionToList();
        updateDetail();
        updateActions();
    });
    connect(&m_viewModel, &PasswordsViewModel::errorMessageChanged, this, &PasswordsView::showAlert);
    connect(&m_viewModel, &PasswordsViewModel::editorItemChanged, this, &PasswordsView::openEditorSheet);
    connect(&m_context, &ModelContext::didSave, this, [this] { m_reload.schedule(true); });
    connect(&m_context, &ModelContext::didRollback, this, [this] { m_reload.schedule(true); });
    connect(&Appearance::shared(), &Appearance::changed, this, &PasswordsView::applyColours);
    applyColours();
    reload();
}

PasswordsView::~PasswordsView()
{
    FocusedVaultActions::shared().withdraw(this);
    delete m_search;
}

SectionScreen PasswordsView::make(const ScreenEnvironment& environment, const SidebarSelection& selection,
                                  QWidget* parent)
{
    auto* view = new PasswordsView(environment, selection, parent);
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

void PasswordsView::setSelection(const SidebarSelection& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    reload();
}

ContentUnavailableView* PasswordsView::emptyState() const
{
    return m_column->emptyState();
}

TrashHeader* PasswordsView::trashHeader() const
{
    return m_column->trashHeader();
}

PasswordEditorSheet* PasswordsView::editorSheet() const
{
    return m_editorSheet;
}

QWidget* PasswordsView::detail() const
{
    return m_detailStack->currentWidget();
}

QList<QAction*> PasswordsView::toolbarActions() const
{
    QList<QAction*> shown;
    for (QAction* action : { m_editAction, m_copyAction, m_newAction }) {
        if (action->isVisible())
            shown.append(action);
    }
    return shown;
}

void PasswordsView::reload()
{
    m_reload.fetched();
    try {
        m_items = m_context.fetch<PassItem>();
        m_groups = m_context.fetch<PassGroup>();
    } catch (const std::exception& error) {
        m_items.clear();
        m_groups.clear();
        m_viewModel.setErrorMessage(Error::describe(error, "PasswordsView"));
    }
    rebuildList();
}

void PasswordsView::rebuildList()
{
    m_reload.rebuilt();
    const bool trash = m_selection.kind() == SidebarSelection::Kind::trash;
    m_listModel->setReorderable(!trash && m_viewModel.searchText().isEmpty());
    m_listModel->setSections(m_viewModel.sections(m_items, m_groups, m_selection));

    const int count = m_listModel->itemCount();
    m_title->setText(trash ? tr("Recently Deleted") : tr("Passwords"));
    m_subtitle->setText(count == 1 ? tr("1 item") : tr("%n items", nullptr, count));
    m_column->showListed(count, trash, m_viewModel.searchText());
    syncSelectionToList();
    updateDetail();
    updateActions();
}

void PasswordsView::syncSelectionToList()
{
    m_column->showSelectedRow(m_viewModel.selectedID() ? m_listModel->rowOf(*m_viewModel.selectedID()) : -1);
}

std::shared_ptr<PassItem> PasswordsView::selectedItem() const
{
    if (!m_viewModel.selectedID())
        return nullptr;
    for (const auto& item : m_items) {
        if (item->id == *m_viewModel.selectedID())
            return item;
    }
    return nullptr;
}

void PasswordsView::updateDetail()
{
    const auto item = selectedItem();
    if (!item) {
        m_detail->setItem(nullptr);
        m_detailStack->setCurrentWidget(m_noSelection);
        return;
    }
    if (m_detail->item() == item)
        m_detail->refresh();
    else
        m_detail->setItem(item);
    m_detailStack->setCurrentWidget(m_detail);
}

void PasswordsView::updateActions()
{
    const auto item = selectedItem();
    const bool live = item && !item->deletedAt;
    m_editAction->setVisible(live);
    m_copyAction->setVisible(live);
    if (isVisible())
        FocusedVaultActions::shared().publish(this, vaultActions(item));
}

VaultActions PasswordsView::vaultActions(const std::shared_ptr<PassItem>& item)
{
    VaultActions actions;
    QPointer<PasswordsView> self(this);
    actions.newItem = [self] {
        if (self)
            self->m_viewModel.openNewEditor();
    };
    if (!item || item->deletedAt)
        return actions;
    actions.edit = [self, item] {
        if (self)
            self->m_viewModel.openEditor(item);
    };
    actions.moveToTrash = [self, item] {
        if (self)
            self->m_viewModel.moveToTrash(item, self->m_context);
    };
    actions.copyPassword = [self, item] {
        if (self)
            self->copyField(item, QStringLiteral("Password"));
    };
    actions.copyUsername = [self, item] {
        if (self)
            self->copyField(item, QStringLiteral("Username"));
    };
    if (const std::optional<TOTPAccount> account = totpAccount(*item)) {
        const QString name = m_viewModel.displayService(*item);
        actions.copyCode = [self, account = *account, name] {
            if (self)
                self->copyCode(account, name);
        };
    }
    return actions;
}

void PasswordsView::copyField(const std::shared_ptr<PassItem>& item, const QString& word)
{
    if (!item)
        return;
    const QByteArray& sealed = word == u"Username" ? item->encryptedUsername : item->encryptedPassword;
    FieldCopy::copySealed(m_services, sealed, m_viewModel.displayService(*item), wordFor(word));
}

void PasswordsView::copyCode(const TOTPAccount& account, const QString& displayName)
{
    // The code of the moment the command runs, not of when the menu was built.
    const QString code = TOTPAccount::code(account.secret, TOTPAccount::counter(Clock::now(), account.period),
                                           account.digits, account.algorithm);
    FieldCopy::copy(m_services, code, displayName, tr("Code"));
}

void PasswordsView::trashSelectedItem()
{
    const auto item = selectedItem();
    if (item && !item->deletedAt)
        m_viewModel.moveToTrash(item, m_context);
}

void PasswordsView::setGroup(const std::shared_ptr<PassItem>& item, const std::shared_ptr<PassGroup>& group)
{
    item->group = group;
    try {
        m_context.save();
    } catch (const std::exception& error) {
        // Left pending, the change would ride along with the next save or vanish at quit.
        m_context.rollback();
        m_viewModel.setErrorMessage(Error::describe(error, "PasswordsView"));
    }
}

void PasswordsView::reorder(const PasswordsViewModel::Items& items)
{
    if (m_selection.kind() == SidebarSelection::Kind::trash || !m_viewModel.searchText().isEmpty())
        return;
    m_viewModel.move(items, m_context);
}

void PasswordsView::emptyTrash()
{
    m_viewModel.emptyTrash(m_items, m_context);
    try {
        m_context.save();
    } catch (const std::exception& error) {
        m_context.rollback();
        m_viewModel.setErrorMessage(Error::describe(error, "PasswordsView"));
    }
    m_viewModel.setSelectedID(std::nullopt);
}

QMenu* PasswordsView::contextMenu(const std::shared_ptr<PassItem>& item, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("passwordContextMenu"));
    QPointer<PasswordsView> self(this);
    if (item->deletedAt) {
        menu->addAction(tr("Restore"), this, [self, item] {
            if (self)
                self->m_viewModel.restore(item, self->m_context);
        });
        menu->addAction(tr("Delete Permanently"), this, [self, item] {
            if (self)
                self->m_viewModel.deletePermanently(item, self->m_context);
        });
        return menu;
    }
    menu->addAction(tr("Copy Password"), this, [self, item] {
        if (self)
            self->copyField(item, QStringLiteral("Password"));
    });
    menu->addAction(tr("Copy Username"), this, [self, item] {
        if (self)
            self->copyField(item, QStringLiteral("Username"));
    });
    if (const std::optional<TOTPAccount> account = totpAccount(*item)) {
        const QString name = m_viewModel.displayService(*item);
        menu->addAction(tr("Copy Two-Factor Code"), this, [self, account = *account, name] {
            if (self)
                self->copyCode(account, name);
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Edit…"), this, [self, item] {
        if (self)
            self->m_viewModel.openEditor(item);
    });
    QMenu* groups = menu->addMenu(tr("Move to Group"));
    groups->addAction(tr("Other"), this, [self, item] {
        if (self)
            self->setGroup(item, nullptr);
    });
    PasswordsViewModel::Groups sorted = m_groups;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    for (const auto& group : sorted) {
        QAction* entry = groups->addAction(group->decryptedName());
        connect(entry, &QAction::triggered, this, [self, item, group] {
            if (self)
                self->setGroup(item, group);
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Move to Recently Deleted"), this, [self, item] {
        if (self)
            self->m_viewModel.moveToTrash(item, self->m_context);
    });
    return menu;
}

bool PasswordsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool copy = key->matches(QKeySequence::Copy);
        const bool remove = key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier;
        if (copy || remove) {
            // The list's own Copy and Delete: one path through the clipboard service, with the
            // concealed marker, for a login in Recently Deleted too.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                if (copy) {
                    if (const auto item = selectedItem())
                        copyField(item, QStringLiteral("Password"));
                } else {
                    trashSelectedItem();
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PasswordsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_screenToolbar)
        m_screenToolbar = std::make_unique<ScreenToolbar>(
            m_toolBar, QList<QAction*> { m_editAction, m_copyAction, m_newAction }, m_search);
    m_screenToolbar->show();
    updateActions();
}

void PasswordsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_screenToolbar)
        m_screenToolbar->hide();
    FocusedVaultActions::shared().withdraw(this);
}

void PasswordsView::showAlert()
{
    if (!m_viewModel.errorMessage() || m_alert)
        return;
    m_alert
        = ErrorAlert::open(this, *m_viewModel.errorMessage(), [this] { m_viewModel.setErrorMessage(std::nullopt); });
}

void PasswordsView::openEditorSheet()
{
    const std::shared_ptr<PasswordEditorViewModel> editor = m_viewModel.editorItem();
    if (m_editorSheet) {
        if (editor && &m_editorSheet->viewModel() == editor.get())
            return;
        // A new editor (or none) replaces the open one.
        m_editorSheet->disconnect(this);
        m_editorSheet->close();
        m_editorSheet->deleteLater();
        m_editorSheet = nullptr;
    }
    if (!editor)
        return;
    auto* sheet = new PasswordEditorSheet(editor, m_context, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_editorSheet == sheet)
            m_editorSheet = nullptr;
        m_viewModel.setEditorItem(nullptr);
    });
    m_editorSheet = sheet;
    sheet->open();
}

void PasswordsView::applyColours()
{
    const QColor text = Palette::primary();
    m_editAction->setIcon(Symbols::icon(QStringLiteral("pencil"), 13, text));
    m_copyAction->setIcon(Symbols::icon(QStringLiteral("doc.on.doc"), 13, text));
    m_newAction->setIcon(Symbols::icon(QStringLiteral("plus"), 13, text));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Palette::primary());
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_subtitle->setPalette(palette);
}
