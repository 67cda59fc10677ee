#include "features/documents/DocumentsView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/ErrorAlert.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/ScreenToolbar.h"
#include "app/layout/VaultSplitLayout.h"
#include "common/Error.h"
#include "features/documents/DocumentDetailView.h"
#include "features/documents/DocumentEditorSheet.h"
#include "features/documents/DocumentList.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

DocumentsView::DocumentsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
    : QWidget(parent)
    , m_context(environment.context)
    , m_toolBar(environment.toolBar)
    , m_selection(selection)
{
    setObjectName(QStringLiteral("DocumentsView"));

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
    m_list = new DocumentList(
        m_viewModel, m_context, [this] { newDocument(); }, listColumn);
    listLayout->addWidget(m_list, 1);

    m_detailStack = new QStackedWidget;
    m_noSelection = new NoSelectionView(tr("No Document Selected"), QStringLiteral("person.text.rectangle"));
    m_detailStack->addWidget(m_noSelection);
    m_detail = new DocumentDetailView(m_context, m_viewModel);
    m_detailStack->addWidget(m_detail);

    auto* split = new VaultSplitLayout(listColumn, m_detailStack, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("documentSearch"));
    m_search->setPlaceholderText(tr("Search documents"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    connect(m_search, &QLineEdit::textChanged, &m_viewModel, &DocumentsViewModel::setSearchText);

    m_editAction = new QAction(tr("Edit"), this);
    m_editAction->setToolTip(
        tr("Edit (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_E).toString(QKeySequence::NativeText)));
    connect(m_editAction, &QAction::triggered, this, [this] {
        if (const auto item = selectedItem())
            m_viewModel.openEditor(item);
    });
    m_exportAction = new QAction(tr("Export PDF"), this);
    m_exportAction->setToolTip(tr("Export the scans as a PDF"));
    connect(m_exportAction, &QAction::triggered, this, [this] {
        if (const auto item = selectedItem())
            m_viewModel.exportPDF(item);
    });
    m_newAction = new QAction(tr("New Document"), this);
    m_newAction->setToolTip(
        tr("New Document (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText)));
    connect(m_newAction, &QAction::triggered, this, &DocumentsView::newDocument);

    connect(&m_viewModel, &DocumentsViewModel::searchTextChanged, this, [this] { m_reload.schedule(false); });
    connect(&m_viewModel, &DocumentsViewModel::collapsedSectionsChanged, this, [this] { m_reload.schedule(false); });
    connect(&m_viewModel, &DocumentsViewModel::selectedIDChanged, this, [this] {
        updateDetail();
        updateActions();
    });
    connect(&m_viewModel, &DocumentsViewModel::errorMessageChanged, this, &DocumentsView::showAlert);
    connect(&m_viewModel, &DocumentsViewModel::editorChanged, this, &DocumentsView::followEditor);
    connect(&m_viewModel, &DocumentsViewModel::exportFileChanged, this, &DocumentsView::followExport);
    connect(&m_context, &ModelContext::didSave, this, [this] { m_reload.schedule(true); });
    connect(&m_context, &ModelContext::didRollback, this, [this] { m_reload.schedule(true); });
    connect(&Appearance::shared(), &Appearance::changed, this, &DocumentsView::applyColours);
    applyColours();
    reload();
}

DocumentsView::~DocumentsView()
{
    FocusedVaultActions::shared().withdraw(this);
    delete m_search;
}

SectionScreen DocumentsView::make(const ScreenEnvironment& environment, const SidebarSelection& selection,
                                  QWidget* parent)
{
    auto* view = new DocumentsView(environment, selection, parent);
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

void DocumentsView::setSelection(const SidebarSelection& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    rebuildList();
}

QWidget* DocumentsView::detail() const
{
    return m_detailStack->currentWidget();
}

QList<QAction*> DocumentsView::toolbarActions() const
{
    QList<QAction*> shown;
    for (QAction* action : { m_editAction, m_exportAction, m_newAction }) {
        if (action->isVisible())
            shown.append(action);
    }
    return shown;
}

void DocumentsView::reload()
{
    m_reload.fetched();
    try {
        m_items = m_context.fetch<DocumentItem>();
        m_groups = m_context.fetch<DocumentGroup>();
    } catch (const std::exception& error) {
        m_items.clear();
        m_groups.clear();
        m_viewModel.setErrorMessage(Error::describe(error, "DocumentsView"));
    }
    rebuildList();
}

void DocumentsView::rebuildList()
{
    m_reload.rebuilt();
    auto sections = m_viewModel.sections(m_items, m_groups, m_selection);
    int listed = 0;
    for (const auto& section : sections)
        listed += static_cast<int>(section.items.size());
    // Whatever the selection and the search: every live document about to expire.
    const auto expiring = std::count_if(m_items.begin(), m_items.end(), [this](const auto& item) {
        return !item->deletedAt && m_viewModel.expiryState(*item).kind == DocumentsViewModel::ExpiryState::Kind::soon;
    });
    m_list->setContent(std::move(sections), m_items, m_groups, m_selection);

    m_title->setText(m_selection.kind() == SidebarSelection::Kind::trash ? tr("Recently Deleted") : tr("Documents"));
    const QString documents = listed == 1 ? tr("1 document") : tr("%n documents", nullptr, listed);
    m_subtitle->setText(expiring < 1 ? documents
                                     : tr("%1 · %n expiring soon", nullptr, static_cast<int>(expiring)).arg(documents));
    updateDetail();
    updateActions();
}

std::shared_ptr<DocumentItem> DocumentsView::selectedItem() const
{
    if (!m_viewModel.selectedID())
        return nullptr;
    const auto found = std::find_if(m_items.begin(), m_items.end(),
                                    [&](const auto& item) { return item->id == *m_viewModel.selectedID(); });
    return found == m_items.end() ? nullptr : *found;
}

void DocumentsView::updateDetail()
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

void DocumentsView::updateActions()
{
    const auto item = selectedItem();
    const bool live = item && !item->deletedAt;
    m_editAction->setVisible(live);
    m_exportAction->setVisible(live);
    if (isVisible())
        FocusedVaultActions::shared().publish(this, vaultActions(item));
}

VaultActions DocumentsView::vaultActions(const std::shared_ptr<DocumentItem>& item)
{
    VaultActions actions;
    QPointer<DocumentsView> self(this);
    actions.newItem = [self] {
        if (self)
            self->newDocument();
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
    return actions;
}

void DocumentsView::newDocument()
{
    m_viewModel.openNewEditor(m_selection.kind() == SidebarSelection::Kind::group
                                  ? std::optional<QString>(m_selection.groupID())
                                  : std::nullopt,
                              {});
}

void DocumentsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_screenToolbar)
        m_screenToolbar = std::make_unique<ScreenToolbar>(
            m_toolBar, QList<QAction*> { m_editAction, m_exportAction, m_newAction }, m_search);
    m_screenToolbar->show();
    updateActions();
}

void DocumentsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_screenToolbar)
        m_screenToolbar->hide();
    FocusedVaultActions::shared().withdraw(this);
}

void DocumentsView::showAlert()
{
    if (!m_viewModel.errorMessage() || m_alert)
        return;
    m_alert
        = ErrorAlert::open(this, *m_viewModel.errorMessage(), [this] { m_viewModel.setErrorMessage(std::nullopt); });
}

void DocumentsView::followEditor()
{
    const DocumentEditorViewModel* editor = m_viewModel.editor();
    if (m_editorSheet) {
        if (editor && m_editorShown == editor)
            return;
        // A new editor (or none) replaces the open sheet.
        m_editorSheet->disconnect(this);
        m_editorSheet->close();
        m_editorSheet->deleteLater();
        m_editorSheet = nullptr;
    }
    m_editorShown = editor;
    if (!editor)
        return;
    auto* sheet = new DocumentEditorSheet(*m_viewModel.editor(), m_context, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_editorSheet == sheet)
            m_editorSheet = nullptr;
        m_editorShown = nullptr;
        m_viewModel.closeEditor();
    });
    m_editorSheet = sheet;
    sheet->open();
}

void DocumentsView::followExport()
{
    if (!m_viewModel.exportFile()) {
        // Dropped while the dialog was open (the vault locked): there is nothing left to write.
        if (m_exportDialog) {
            QFileDialog* dialog = m_exportDialog;
            m_exportDialog = nullptr;
            dialog->disconnect(this);
            dialog->reject();
        }
        return;
    }
    if (m_exportDialog)
        return;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    auto* dialog = new QFileDialog(this, tr("Export PDF"), folder, tr("PDF Document (*.pdf)"));
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->setWindowModality(Qt::WindowModal);
    // A document's name may hold a slash, which a file name cannot.
    dialog->selectFile(QString(m_viewModel.exportName()).replace(u'/', u'-') + QStringLiteral(".pdf"));
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        if (m_exportDialog == dialog)
            m_exportDialog = nullptr;
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            writeExport(dialog->selectedFiles().constFirst());
        // Written, cancelled or failed: the PDF is not kept.
        m_viewModel.setExportFile(std::nullopt);
    });
    m_exportDialog = dialog;
    dialog->open();
}

void DocumentsView::writeExport(const QString& path)
{
    const std::optional<ExportFile>& file = m_viewModel.exportFile();
    if (!file)
        return;
    try {
        file->write(path);
    } catch (const std::exception& error) {
        // Said, or the user would take a failed export for a written one.
        m_viewModel.setErrorMessage(Error::describe(error, "DocumentsView"));
    }
}

void DocumentsView::applyColours()
{
    const QColor text = Palette::primary();
    m_editAction->setIcon(Symbols::icon(QStringLiteral("pencil"), 13, text));
    m_exportAction->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.up"), 13, text));
    m_newAction->setIcon(Symbols::icon(QStringLiteral("plus"), 13, text));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Palette::primary());
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_subtitle->setPalette(palette);
}
