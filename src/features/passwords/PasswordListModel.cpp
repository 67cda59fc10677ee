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

std::shared_ptr<PassItem> PasswordListModel::itemAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || m_rows[static_cast<std::size_t>(row)].item < 0)
        return nullptr;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return m_sections[static_cast<std::size_t>(r.section)].items[static_cast<std::size_t>(r.item)];
}

int PasswordListModel::rowOf(const QUuid& id) const
{
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const auto item = itemAt(row);
        if (item && item->id == id)
            return row;
    }
    return -1;
}

int PasswordListModel::itemCount() const
{
    int count = 0;
    for (const auto& section : m_sections)
        count += static_cast<int>(section.items.size());
    return count;
}

int PasswordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant PasswordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const auto& section = m_sections[static_cast<std::size_t>(row.section)];
    if (row.item < 0) {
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

std::optional<PasswordListModel::Row> PasswordListModel::dropTarget(const QMimeData* data, int row,
                                                                    const QModelIndex& parent, Row& source) const
{
    if (!m_reorderable || !data || !data->hasFormat(rowMimeType))
        return std::nullopt;
    const std::optional<QUuid> id = UuidText::parse(QString::fromLatin1(data->data(rowMimeType)));
    const int sourceRow = id ? rowOf(*id) : -1;
    if (sourceRow < 0)
        return std::nullopt;
    source = m_rows[static_cast<std::size_t>(sourceRow)];

    // Dropped onto a row: in front of it. Past the last row: after the last one.
    int at = row >= 0 ? row : (parent.isValid() ? parent.row() : static_cast<int>(m_rows.size()));
    const auto& items = m_sections[static_cast<std::size_t>(source.section)].items;
    // The place in the source's section: the rows of that section before `at`.
    int place = 0;
    bool inSection = false;
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const Row& candidate = m_rows[static_cast<std::size_t>(r)];
        if (candidate.section != source.section || candidate.item < 0)
            continue;
        if (r < at) {
            ++place;
            // Right after a row of the section, or in front of one: still inside it.
            inSection = inSection || r == at - 1;
        } else {
            inSection = inSection || r == at;
            break;
        }
    }
    if (!inSection || place > static_cast<int>(items.size()))
        return std::nullopt;
    return Row { source.section, place };
}

bool PasswordListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                        const QModelIndex& parent) const
{
    Row source {};
    return action == Qt::MoveAction && dropTarget(data, row, parent, source).has_value();
}

bool PasswordListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                     const QModelIndex& parent)
{
    Row source {};
    const std::optional<Row> target = action == Qt::MoveAction ? dropTarget(data, row, parent, source) : std::nullopt;
    if (!target)
        return false;
    const auto& items = m_sections[static_cast<std::size_t>(source.section)].items;
    if (auto reordered = moved(items, source.item, target->item))
        emit reorderRequested(*reordered);
    // The view must not remove or insert rows of its own: the store's save rebuilds the list.
    return false;
}

std::optional<PasswordsViewModel::Items> PasswordListModel::moved(const PasswordsViewModel::Items& items, int from,
                                                                  int to)
{
    const int count = static_cast<int>(items.size());
    if (from < 0 || from >= count || to < 0 || to > count || to == from || to == from + 1)
        return std::nullopt;
    PasswordsViewModel::Items result = items;
    auto item = result[static_cast<std::size_t>(from)];
    result.erase(result.begin() + from);
    // `to` was counted before the removal.
    result.insert(result.begin() + (to > from ? to - 1 : to), std::move(item));
    return result;
}
