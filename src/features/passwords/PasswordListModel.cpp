#include "features/passwords/PasswordListModel.h"

#include "common/UuidText.h"
#include "vault/records/PassItem.h"

#include <QMimeData>

PasswordListModel::PasswordListModel(PasswordsViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent)
    , m_viewModel(viewModel)
{
}

void PasswordListModel::setSections(std::vector<PasswordsViewModel::Section> sections)
{
    beginResetModel();
    m_rows = Rows(std::move(sections), m_viewModel.collapsedSections());
    endResetModel();
}

std::shared_ptr<PassItem> PasswordListModel::itemAt(int row) const
{
    return m_rows.item(row);
}

int PasswordListModel::rowOf(const QUuid& id) const
{
    return m_rows.rowOf(id);
}

int PasswordListModel::itemCount() const
{
    return m_rows.itemCount();
}

int PasswordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant PasswordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Rows::Row& row = m_rows.row(index.row());
    const auto& section = m_rows.sectionOf(row);
    if (row.isHeader()) {
        switch (role) {
        case Qt::DisplayRole:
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
    const PassItem& item = *section.items[static_cast<std::size_t>(row.item)];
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

Qt::ItemFlags PasswordListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return m_reorderable ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    if (data(index, isHeaderRole).toBool())
        return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_reorderable)
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return flags;
}

QMimeData* PasswordListModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (const auto item = itemAt(index.row())) {
            auto* data = new QMimeData;
            // Only the id: nothing of the login leaves the list.
            data->setData(rowMimeType, UuidText::format(item->id).toLatin1());
            return data;
        }
    }
    return nullptr;
}

std::optional<PasswordListModel::Rows::Move> PasswordListModel::dropTarget(const QMimeData* data, int row,
                                                                           const QModelIndex& parent) const
{
    if (!m_reorderable || !data || !data->hasFormat(rowMimeType))
        return std::nullopt;
    const std::optional<QUuid> id = UuidText::parse(QString::fromLatin1(data->data(rowMimeType)));
    if (!id)
        return std::nullopt;
    // Dropped onto a row: in front of it. Past the last row: after the last one.
    return m_rows.moveTo(*id, row >= 0 ? row : (parent.isValid() ? parent.row() : m_rows.size()));
}

bool PasswordListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                        const QModelIndex& parent) const
{
    return action == Qt::MoveAction && dropTarget(data, row, parent).has_value();
}

bool PasswordListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                     const QModelIndex& parent)
{
    const std::optional<Rows::Move> move = action == Qt::MoveAction ? dropTarget(data, row, parent) : std::nullopt;
    if (!move)
        return false;
    if (auto reordered = m_rows.reordered(*move))
        emit reorderRequested(*reordered);
    // The view must not remove or insert rows of its own: the store's save rebuilds the list.
    return false;
}
