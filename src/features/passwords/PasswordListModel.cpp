#include "features/passwords/PasswordListModel.h"

PasswordListModel::PasswordListModel(PasswordsViewModel& viewModel, QObject* parent)
    : ReorderableRowsModel(rowMimeType, parent)
    , m_viewModel(viewModel)
{
}

void PasswordListModel::setSections(std::vector<PasswordsViewModel::Section> sections)
{
    beginResetModel();
    m_rows = Rows(std::move(sections), m_viewModel.collapsedSections());
    endResetModel();
}

QVariant PasswordListModel::data(const QModelIndex& index, int role) const
{
    const Rows::Row* row = rowAt(index);
    if (!row)
        return {};
    const auto& section = m_rows.sectionOf(*row);
    if (row->isHeader())
        return headerData(section, role, { isHeaderRole, countRole, isCollapsedRole, sectionIDRole },
                          m_viewModel.collapsedSections());
    const PassItem& item = *section.items[static_cast<std::size_t>(row->item)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        const QString service = m_viewModel.displayService(item);
        return service.isEmpty() ? tr("Untitled") : service;
    }
    case isHeaderRole:
        return false;
    case Qt::AccessibleDescriptionRole:
        return item.hasTOTP() ? tr("Has two-factor code") : QVariant();
    case rawServiceRole:
        return m_viewModel.decryptedService(item);
    case subtitleRole:
        return m_viewModel.rowSubtitle(item);
    case dateRole:
        return item.createdAt.toDateTime();
    case hasTOTPRole:
        return item.hasTOTP();
    case itemIDRole:
        return item.id;
    case sectionIDRole:
        return section.id;
    default:
        return {};
    }
}
