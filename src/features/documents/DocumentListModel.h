#pragma once

#include "app/layout/SectionRowsModel.h"
#include "features/documents/DocumentsViewModel.h"
#include "vault/records/DocumentItem.h"

#include <vector>

// The rows of the documents list: for each section a header (when it has a title) and, unless the
// section is folded, its documents. Texts come through the screen's model, so each sealed field is
// opened once. A row drags out as its document's id, the text the sidebar's groups take.
class DocumentListModel : public SectionRowsModel<DocumentItem>
{
    Q_OBJECT
public:
    enum Role
    {
        isHeaderRole = Qt::UserRole + 1,
        // Documents: the kind's symbol name, the row's second line, the expiry state's kind (an
        // int of DocumentsViewModel::ExpiryState::Kind) and its days left, the document's id.
        symbolRole,
        detailLineRole,
        expiryKindRole,
        daysLeftRole,
        itemIDRole,
        // Headers: the number of documents in the section, whether it is folded.
        countRole,
        isCollapsedRole,
        sectionIDRole,
    };

    explicit DocumentListModel(DocumentsViewModel& viewModel, QObject* parent = nullptr);

    void setSections(std::vector<DocumentsViewModel::Section> sections);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    // The dragged document's id as plain text, upper-case; nothing else of it leaves the list.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // A copy: the sidebar moves the document itself, the list never removes a row for a drag.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    DocumentsViewModel& m_viewModel;
};
