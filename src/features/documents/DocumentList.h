#pragma once

#include "app/layout/ListColumn.h"
#include "app/sidebar/SidebarSelection.h"
#include "features/documents/DocumentsViewModel.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class DocumentListModel;
class ModelContext;
class QMenu;

// The list column of the documents screen: the sections for the sidebar's choice, one row per
// document; the "Recently Deleted" header; the row menus, the Delete key, rows dragged to the
// sidebar's groups and files dropped to start a document; the empty states. It keeps no state of
// its own: the selection, the folded sections and the search live in the screen's model.
class DocumentList : public ListColumn
{
    Q_OBJECT
public:
    // `newDocument`: the screen's new-document action, run by the empty state's button.
    DocumentList(DocumentsViewModel& viewModel, ModelContext& context, std::function<void()> newDocument,
                 QWidget* parent = nullptr);

    // What the list shows: the sections for `selection`, with every document of the store (the
    // Delete key's lookup, emptying "Recently Deleted") and every group (the "Move to Group" menu).
    void setContent(std::vector<DocumentsViewModel::Section> sections, const DocumentsViewModel::Items& items,
                    const DocumentsViewModel::Groups& groups, const SidebarSelection& selection);

    DocumentListModel& model() const { return *m_model; }

    // The context menu of a document's row.
    QMenu* rowMenu(const std::shared_ptr<DocumentItem>& item, QWidget* parent);
    // Puts the document into `group` (none: "Other") and saves; a failed save is undone and shown.
    void moveDocument(const std::shared_ptr<DocumentItem>& item, const std::shared_ptr<DocumentGroup>& group);
    // The Delete key: the selected document goes to "Recently Deleted"; one already there stays.
    void deleteSelected();
    // Files dropped on the list start a new document with them, in the selected group; refused
    // (false) with no files, or while "Recently Deleted" is shown.
    bool dropFiles(const QList<QUrl>& urls);
    // The header's "Empty", once confirmed.
    void emptyTrash();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void syncSelectionToList();

    DocumentsViewModel& m_viewModel;
    ModelContext& m_context;
    std::function<void()> m_newDocument;
    DocumentsViewModel::Items m_items;
    DocumentsViewModel::Groups m_groups;
    SidebarSelection m_selection = SidebarSelection::vault(VaultSection::documents);
    DocumentListModel* m_model;
};
