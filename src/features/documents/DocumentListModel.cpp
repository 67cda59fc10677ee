#include "features/documents/DocumentListModel.h"

#include "common/UuidText.h"
#include "vault/records/DocumentItem.h"

#include <QMimeData>

DocumentListModel::DocumentListModel(DocumentsViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
{
}

void DocumentListModel::setSections(std::vector<DocumentsViewModel::Section> sections)
{
    beginResetModel();
    m_sections = std::move(sections);
    m_rows.clear();
    for (int s = 0; s < static_cast<int>(m_sections.size()); ++s) {
        const auto& section = m_sections[static_cast<std::size_t>(s)];
        if (!section.title.isEmpty()) {
            m_rows.push_back({ s, -1 });
            if (m_viewModel.collapsedSections().contains(section.id))
                continue;
        }
        for (int i = 0; i < static_cast<int>(section.items.size()); ++i)
            m_rows.push_back({ s, i });
    }
    endResetModel();
}

std::shared_ptr<DocumentItem> DocumentListModel::itemAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || m_rows[static_cast<std::size_t>(row)].item < 0)
        return nullptr;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return m_sections[static_cast<std::size_t>(r.section)].items[static_cast<std::size_t>(r.item)];
}

int DocumentListModel::rowOf(const QUuid& id) const
{
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const auto item = itemAt(row);
        if (item && item->id == id)
            return row;
    }
    return -1;
}

int DocumentListModel::itemCount() const
{
    int count = 0;
    for (const auto& section : m_sections)
        count += static_cast<int>(section.items.size());
    return count;
}

int DocumentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant DocumentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const auto& section = m_sections[static_cast<std::size_t>(row.section)];
    if (row.item < 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return section.title;
        case isHeaderRole:
            return true;
        case countRole:
            return static_cast<int>(section.items.size());
        case isCollapsedRole:
            return m_viewModel.collapsedSections().contains(section.id);
        case sectionIDRole:
            return section.id;
        default:
            return {};
        }
    }
    const DocumentItem& item = *section.items[static_cast<std::size_t>(row.item)];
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
