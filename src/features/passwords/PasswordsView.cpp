#include "features/passwords/PasswordsView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "common/Clock.h"
#include "credentials/store/PassItemTOTP.h"
#include "features/passwords/PasswordDetailView.h"
#include "features/passwords/PasswordEditorSheet.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/PasswordRowDelegate.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>

PasswordsView::PasswordsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
    : StoreListScreen(environment, selection, parent)
{
    setObjectName(QStringLiteral("PasswordsView"));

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
    connect(m_copyAction, &QAction::triggered, this, [this] { copyField(selectedItem(), FieldCopy::Field::password); });
    m_newAction = new QAction(tr("New Password"), this);
    m_newAction->setToolTip(
        tr("New Password (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText)));
    connect(m_newAction, &QAction::triggered, this, &PasswordsView::newItem);

    buildList({ new PasswordRowDelegate,
                { tr("No Passwords"), QStringLiteral("key.horizontal"),
                  tr("Passwords you add are encrypted on this computer."), tr("New Password") },
                QStringLiteral("passwordContextMenu"),
                { m_editAction, m_copyAction, m_newAction },
                { m_editAction, m_copyAction } },
              { tr("Passwords"), QStringLiteral("passwordSearch"), tr("Search passwords"), tr("No Password Selected"),
                QStringLiteral("key.horizontal") });
    list()->setObjectName(QStringLiteral("passwordList"));
    list()->setDragEnabled(true);
    list()->setAcceptDrops(true);
    list()->setDropIndicatorShown(true);
    list()->setDragDropMode(QAbstractItemView::DragDrop);
    list()->setDefaultDropAction(Qt::MoveAction);
    // Rows have two heights (headers, logins): laid out all in one go, 100,000 of them hold the
    // event loop for tens of milliseconds; in batches, the rows in view come first.
    list()->setLayoutMode(QListView::Batched);
    list()->setBatchSize(2000);
    // One path through the clipboard service, with the concealed marker, for a login in Recently
    // Deleted too.
    column()->setCopyKey([this] {
        if (const auto item = selectedItem())
            copyField(item, FieldCopy::Field::password);
    });
    connect(m_listModel, &PasswordListModel::reorderRequested, this, &PasswordsView::reorder);

    m_detail = new PasswordDetailView(m_services, m_context, m_viewModel);
    detailStack()->addWidget(m_detail);

    connect(&m_viewModel, &PasswordsViewModel::editorItemChanged, this, &PasswordsView::openEditorSheet);
    connect(&Appearance::shared(), &Appearance::changed, this, &PasswordsView::applyColours);
    applyColours();
    // Shown right after unlock: a large vault lists its newest logins first.
    loadInSlices();
    reload();
}

PasswordsView::~PasswordsView() = default;

SectionScreen PasswordsView::make(const ScreenEnvironment& environment, const SidebarSelection& selection,
                                  QWidget* parent)
{
    auto* view = new PasswordsView(environment, selection, parent);
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

PasswordEditorSheet* PasswordsView::editorSheet() const
{
    return m_editorSheet;
}

void PasswordsView::newItem()
{
    m_viewModel.openNewEditor();
}

QString PasswordsView::countText(int count)
{
    return count == 1 ? tr("1 item") : tr("%n items", nullptr, count);
}

void PasswordsView::updateDetail()
{
    showSelectedIn(m_detail);
}

void PasswordsView::addVaultActions(VaultActions& actions, const std::shared_ptr<PassItem>& item)
{
    if (!item || item->deletedAt)
        return;
    QPointer<PasswordsView> self(this);
    actions.edit = [self, item] {
        if (self)
            self->m_viewModel.openEditor(item);
    };
    actions.copyPassword = [self, item] {
        if (self)
            self->copyField(item, FieldCopy::Field::password);
    };
    actions.copyUsername = [self, item] {
        if (self)
            self->copyField(item, FieldCopy::Field::username);
    };
    if (const std::optional<TOTPAccount> account = totpAccount(*item)) {
        const QString name = m_viewModel.displayService(*item);
        actions.copyCode = [self, account = *account, name] {
            if (self)
                self->copyCode(account, name);
        };
    }
}

void PasswordsView::copyField(const std::shared_ptr<PassItem>& item, FieldCopy::Field field)
{
    if (!item)
        return;
    const QByteArray& sealed = field == FieldCopy::Field::username ? item->encryptedUsername : item->encryptedPassword;
    FieldCopy::copySealed(m_services, sealed, m_viewModel.displayService(*item), field);
}

void PasswordsView::copyCode(const TOTPAccount& account, const QString& displayName)
{
    // The code of the moment the command runs, not of when the menu was built.
    const QString code = TOTPAccount::code(account.secret, TOTPAccount::counter(Clock::now(), account.period),
                                           account.digits, account.algorithm);
    FieldCopy::copy(m_services, code, displayName, FieldCopy::Field::code);
}

void PasswordsView::addRowEntries(QMenu* menu, const std::shared_ptr<PassItem>& item)
{
    addSendToPhone(menu, item, LinkItemSelection::Kind::password, m_viewModel.displayService(*item), true);
    QPointer<PasswordsView> self(this);
    menu->addAction(tr("Copy Password"), this, [self, item] {
        if (self)
            self->copyField(item, FieldCopy::Field::password);
    });
    menu->addAction(tr("Copy Username"), this, [self, item] {
        if (self)
            self->copyField(item, FieldCopy::Field::username);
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
}
