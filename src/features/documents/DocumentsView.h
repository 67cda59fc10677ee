#pragma once

#include "app/layout/listscreen/StoreListScreen.h"
#include "features/documents/DocumentListModel.h"
#include "features/documents/DocumentsViewModel.h"

#include <QFileDialog>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class DocumentDetailView;
class QAction;

// The documents section of the main window: the list of documents for the sidebar's choice beside
// the selected document's detail; the title and counts, the search field and buttons in the
// window's toolbar; the editor sheet, the save dialog of a PDF export, the error alert, and the
// menu commands on the selected document. Everything it shows lives in its view model, made once
// with the screen, so the search, the selection and the folded sections stay while the sidebar's
// choice moves within the section. Rows drag out to the sidebar's groups; files dropped on the list
// start a document.
class DocumentsView : public StoreListScreen<DocumentsViewModel, DocumentListModel>
{
    Q_OBJECT
public:
    DocumentsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent = nullptr);
    ~DocumentsView() override;

    // The maker the main window uses for the documents section.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    DocumentDetailView* detailView() const { return m_detail; }
    QDialog* editorSheet() const { return m_editorSheet; }
    QFileDialog* exportDialog() const { return m_exportDialog; }

    // A new document in the selected group, if a group is selected.
    void newDocument();
    void newItem() override { newDocument(); }
    // Files dropped on the list start a new document with them, in the selected group; refused
    // (false) with no files, or while "Recently Deleted" is shown.
    bool dropFiles(const QList<QUrl>& urls);
    // Writes the PDF waiting for the exporter to `path`, in one step; a failure is shown.
    void writeExport(const QString& path);
    // Has the pages of the documents on screen decoded on workers, the next a user is likely to
    // open; the list calls it once it rests after a scroll or a change. The futures end once the
    // pages are kept.
    QList<QFuture<void>> prefetchShownPages();

protected:
    void addRowEntries(QMenu* menu, const std::shared_ptr<DocumentItem>& item) override;
    void addVaultActions(VaultActions& actions, const std::shared_ptr<DocumentItem>& item) override;
    QString countText(int count) override;
    void updateDetail() override;

private:
    void followEditor();
    void followExport();
    void applyColours();

    DocumentDetailView* m_detail = nullptr;
    QAction* m_editAction = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_newAction = nullptr;
    QPointer<QDialog> m_editorSheet;
    const DocumentEditorViewModel* m_editorShown = nullptr;
    QPointer<QFileDialog> m_exportDialog;
    QTimer m_prefetch;
};
