/*
 * Binds the documents list, its detail pane and its dialogs to one view model, and turns the
 * user's actions into calls on that model. An action, a menu entry or a drop calls the model,
 * whose editorChanged and exportFileChanged signals lead followEditor and followExport to open,
 * keep or close the matching window. Closing such a window hands control back to the model, which
 * drops the editor or the PDF. The handlers clear their window pointer before that call, because
 * the model's signal re-enters the follow method at once. A timer prefetches the visible
 * documents' pages once scrolling rests.
 */
#include "features/documents/DocumentsView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/layout/NoSelectionView.h"
#include "common/Error.h"
#include "features/documents/DocumentDetailView.h"
#include "features/documents/DocumentEditorSheet.h"
#include "features/documents/DocumentRowDelegate.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <algorithm>

DocumentsView::DocumentsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
    : StoreListScreen(environment, selection, parent)
{
    setObjectName(QStringLiteral("DocumentsView"));

    // The tooltip names the keys; the action itself is given no shortcut here.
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

    buildList(
        { new DocumentRowDelegate,
          { tr("No Documents"), QStringLiteral("person.text.rectangle"),
            tr("Keep passports, ID cards and licences here. Drop scans or PDFs to start one."), tr("New Document") },
          QStringLiteral("documentRowMenu"),
          { m_editAction, m_exportAction, m_newAction },
          { m_editAction, m_exportAction } },
        { tr("Documents"), QStringLiteral("documentSearch"), tr("Search documents"), tr("No Document Selected"),
          QStringLiteral("person.text.rectangle") });
    list()->setObjectName(QStringLiteral("documentList"));
    // Rows drag out to the sidebar; files dropped anywhere on the column reach the screen.
    list()->setDragDropMode(QAbstractItemView::DragOnly);
    list()->setDefaultDropAction(Qt::CopyAction);
    column()->setDropTarget(
        [this](const QMimeData& data) {
            // Needs this->, because the bare name would mean the constructor's parameter, the
            // selection the screen began with. The test runs during a drag, so it must ask for the
            // current one.
            return data.hasUrls() && this->selection().kind() != SidebarSelection::Kind::trash;
        },
        [this](const QMimeData& data) { return dropFiles(data.urls()); });

    m_detail = new DocumentDetailView(m_context, m_viewModel);
    detailStack()->addWidget(m_detail);

    // Not while the list moves: only the documents it comes to rest on are worth decoding.
    m_prefetch.setSingleShot(true);
    m_prefetch.setInterval(150);
    connect(&m_prefetch, &QTimer::timeout, this, &DocumentsView::prefetchShownPages);
    // start() on a running timer begins the wait again, so a scroll that moves at 0, 100 and 200
    // ms leads to one prefetch, at 350 ms.
    const auto prefetchLater = [this] { m_prefetch.start(); };
    connect(list()->verticalScrollBar(), &QScrollBar::valueChanged, this, prefetchLater);
    // New contents can appear without any scrolling, so a reset starts the wait as well.
    connect(&listModel(), &QAbstractItemModel::modelReset, this, prefetchLater);

    connect(&m_viewModel, &DocumentsViewModel::editorChanged, this, &DocumentsView::followEditor);
    connect(&m_viewModel, &DocumentsViewModel::exportFileChanged, this, &DocumentsView::followExport);
    connect(&Appearance::shared(), &Appearance::changed, this, &DocumentsView::applyColours);
    applyColours();
    reload();
}

DocumentsView::~DocumentsView() = default;

SectionScreen DocumentsView::make(const ScreenEnvironment& environment, const SidebarSelection& selection,
                                  QWidget* parent)
{
    auto* view = new DocumentsView(environment, selection, parent);
    // The function holds the bare pointer, so it must not be called once the view is gone.
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

QString DocumentsView::countText(int count)
{
    // Whatever the selection and the search: every live document about to expire.
    const auto expiring = std::count_if(m_items.begin(), m_items.end(), [this](const auto& item) {
        return !item->deletedAt && m_viewModel.expiryState(*item).kind == DocumentsViewModel::ExpiryState::Kind::soon;
    });
    const QString documents = count == 1 ? tr("1 document") : tr("%n documents", nullptr, count);
    // tr puts the expiring count in for %n first, then arg fills %1: with 3 documents shown and 2
    // expiring the text is "3 documents · 2 expiring soon".
    return expiring < 1 ? documents : tr("%1 · %n expiring soon", nullptr, static_cast<int>(expiring)).arg(documents);
}

void DocumentsView::updateDetail()
{
    showSelectedIn(m_detail);
}

void DocumentsView::addVaultActions(VaultActions& actions, const std::shared_ptr<DocumentItem>& item)
{
    if (!item || item->deletedAt)
        return;
    // The action may be kept longer than the view, so it tests a guarded pointer; the shared
    // pointer keeps the document itself alive.
    QPointer<DocumentsView> self(this);
    actions.edit = [self, item] {
        if (self)
            self->m_viewModel.openEditor(item);
    };
}

void DocumentsView::addRowEntries(QMenu* menu, const std::shared_ptr<DocumentItem>& item)
{
    addSendToPhone(menu, item, LinkItemSelection::Kind::document, m_viewModel.kindTitle(*item), false);
    QPointer<DocumentsView> self(this);
    menu->addAction(tr("Edit…"), this, [self, item] {
        if (self)
            self->m_viewModel.openEditor(item);
    });
    menu->addAction(tr("Export PDF…"), this, [self, item] {
        if (self)
            self->m_viewModel.exportPDF(item);
    });
}

void DocumentsView::newDocument()
{
    // Only a selected group is passed on; the other selections, the trash among them, start a
    // document without a group.
    m_viewModel.openNewEditor(selection().kind() == SidebarSelection::Kind::group
                                  ? std::optional<QString>(selection().groupID())
                                  : std::nullopt,
                              {});
}

bool DocumentsView::dropFiles(const QList<QUrl>& urls)
{
    if (urls.isEmpty() || selection().kind() == SidebarSelection::Kind::trash)
        return false;
    const std::optional<QString> groupID = selection().kind() == SidebarSelection::Kind::group
        ? std::optional<QString>(selection().groupID())
        : std::nullopt;
    m_viewModel.openNewEditor(groupID, urls);
    return true;
}

QList<QFuture<void>> DocumentsView::prefetchShownPages()
{
    QList<QFuture<void>> started;
    QListView* view = list();
    if (!view->isVisible())
        return started;
    const QRect area = view->viewport()->rect();
    // Starts at the row under the middle of the top edge. With no row there, indexAt gives an
    // invalid index whose row is -1, and the search starts at 0.
    const int first = std::max(0, view->indexAt(QPoint(area.center().x(), area.top())).row());
    for (int row = first; row < listModel().rowCount(); ++row) {
        const QRect rect = view->visualRect(listModel().index(row, 0));
        // Rows follow one another downwards, so the first one below the viewport ends the search:
        // with a bottom edge at 399, a row whose top is 420 stops it.
        if (rect.top() > area.bottom())
            break;
        if (rect.bottom() < area.top())
            continue;
        if (const auto item = listModel().itemAt(row))
            started.append(m_detail->thumbnails().prefetch(*item));
    }
    return started;
}

void DocumentsView::followEditor()
{
    const DocumentEditorViewModel* editor = m_viewModel.editor();
    if (m_editorSheet) {
        if (editor && m_editorShown == editor)
            return;
        // A new editor (or none) replaces the open sheet.
        m_editorSheet->disconnect(this);
        // The finished handler is already cut off; otherwise close() would run it, and its
        // closeEditor() would drop the editor that has just been set.
        m_editorSheet->close();
        m_editorSheet->deleteLater();
        m_editorSheet = nullptr;
    }
    // Kept for comparison alone: the model owns the editor and may have deleted it, so nothing
    // here reads through this pointer.
    m_editorShown = editor;
    if (!editor)
        return;
    auto* sheet = new DocumentEditorSheet(*m_viewModel.editor(), m_context, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Runs however the sheet ends. The members are cleared first, because closeEditor() emits
    // editorChanged and so calls followEditor() again, which must find no sheet to close.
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
            // The finished handler is cut off before reject(), since the file it would write or
            // clear is gone. The local copy keeps the dialog reachable once the member is null.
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
        // Cleared before setExportFile() below, whose signal calls followExport(): with the member
        // still set, that would reject a dialog that is already finishing.
        if (m_exportDialog == dialog)
            m_exportDialog = nullptr;
        // Write first: clearing the file afterwards wipes its bytes.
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
    // A reference into the view model, not a copy, so the file must stay set until write()
    // returns.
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
    // The icons are made in a given colour, so a change of appearance needs new ones.
    const QColor text = Palette::primary();
    m_editAction->setIcon(Symbols::icon(QStringLiteral("pencil"), 13, text));
    m_exportAction->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.up"), 13, text));
    m_newAction->setIcon(Symbols::icon(QStringLiteral("plus"), 13, text));
}
