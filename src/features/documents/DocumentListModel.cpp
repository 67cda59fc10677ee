#include "features/documents/DocumentListModel.h"

#include "common/UuidText.h"

#include <QMimeData>

DocumentListModel::DocumentListModel(DocumentsViewModel& viewModel, QObject* parent)
    : SectionRowsModel(parent)
    , m_viewModel(viewModel)
{
}

void DocumentListModel::setSections(std::vector<DocumentsViewModel::Section> sections)
{
    beginResetModel();
    m_rows = Rows(std::move(sections), m_viewModel.collapsedSections());
    endResetModel();
}

QVariant DocumentListModel::data(const QModelIndex& index, int role) const
{
    const Rows::Row* row = rowAt(index);
    if (!row)
        return {};
    const auto& section = m_rows.sectionOf(*row);
    if (row->isHeader())
        return headerData(section, role, { isHeaderRole, countRole, isCollapsedRole, sectionIDRole },
                          m_viewModel.collapsedSections());
    const DocumentItem& item = *section.items[static_cast<std::size_t>(row->item)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_viewModel.kindTitle(item);
    case isHeaderRole:
        return false;
    case Qt::AccessibleDescriptionRole:
    case detailLineRole:
        return m_viewModel.detailLine(item);
    case symbolRole:
        return item.kind().symbolName();
    case expiryKindRole:
        return static_cast<int>(m_viewModel.expiryState(item).kind);
    case daysLeftRole:
        return m_viewModel.expiryState(item).daysLeft;
    case itemIDRole:
        return item.id;
    case sectionIDRole:
        return section.id;
    default:
        return {};
    }
}

Qt::ItemFlags DocumentListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (data(index, isHeaderRole).toBool())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList DocumentListModel::mimeTypes() const
{
    return { QStringLiteral("text/plain") };
}

QMimeData* DocumentListModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (const auto item = itemAt(index.row())) {
            auto* data = new QMimeData;
            data->setText(UuidText::format(item->id));
            return data;
        }
    }
    return nullptr;
}
