#pragma once

#include "app/commands/VaultActions.h"
#include "app/layout/CoalescedReload.h"
#include "app/shell/ScreenRegistry.h"
#include "features/documents/DocumentsViewModel.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>

class DocumentDetailView;
class DocumentList;
class ModelContext;
class NoSelectionView;
class QAction;
class QLabel;
class QStackedWidget;
class QToolBar;
class ScreenToolbar;

// The documents section of the main window: the list of documents for the sidebar's choice beside
// the selected document's detail; the title and counts, the search field and buttons in the
// window's toolbar; the editor sheet, the save dialog of a PDF export, the error alert, and the
// menu commands on the selected document. Everything it shows lives in its view model, made once
// with the screen, so the search, the selection and the folded sections stay while the sidebar's
// choice moves within the section.
class DocumentsView : public QWidget
{
    Q_OBJECT
public:
    DocumentsView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent = nullptr);
    ~DocumentsView() override;

    // The maker the main window uses for the documents section.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    void setSelection(const SidebarSelection& selection);
    const SidebarSelection& selection() const { return m_selection; }
    DocumentsViewModel& viewModel() { return m_viewModel; }
    DocumentList* list() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // The detail pane or the "No Document Selected" placeholder.
    QWidget* detail() const;
    DocumentDetailView* detailView() const { return m_detail; }
    QMessageBox* alert() const { return m_alert; }
    QDialog* editorSheet() const { return m_editorSheet; }
    QFileDialog* exportDialog() const { return m_exportDialog; }
    // The toolbar buttons that apply now, in their order.
    QList<QAction*> toolbarActions() const;

    // The selected document, looked up among all documents (a hidden or deleted one too); null for none.
    std::shared_ptr<DocumentItem> selectedItem() const;
    VaultActions vaultActions(const std::shared_ptr<DocumentItem>& item);
    // A new document in the selected group, if a group is selected.
    void newDocument();
    // Writes the PDF waiting for the exporter to `path`, in one step; a failure is shown.
    void writeExport(const QString& path);

    // Rebuilds the list from the store now (it follows saves by itself, a moment later).
    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A save or rollback fetches the documents again; a new search text or fold only re-sorts the
    // ones held, since every change to them comes through the context's signals.
    void rebuildList();
    void updateDetail();
    void updateActions();
    void showAlert();
    void followEditor();
    void followExport();
    void applyColours();

    ModelContext& m_context;
    QPointer<QToolBar> m_toolBar;
    SidebarSelection m_selection;
    DocumentsViewModel m_viewModel;
    DocumentsViewModel::Items m_items;
    DocumentsViewModel::Groups m_groups;
    CoalescedReload m_reload { this, [this] { reload(); }, [this] { rebuildList(); } };

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    DocumentList* m_list = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    NoSelectionView* m_noSelection = nullptr;
    DocumentDetailView* m_detail = nullptr;
    // Lives in the window's toolbar while the screen is shown; the toolbar may take it along when
    // the window goes first.
    QPointer<QLineEdit> m_search;
    std::unique_ptr<ScreenToolbar> m_screenToolbar;
    QAction* m_editAction = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_newAction = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QDialog> m_editorSheet;
    const DocumentEditorViewModel* m_editorShown = nullptr;
    QPointer<QFileDialog> m_exportDialog;
};
