/*
 * Turns the view model's sections into the flat rows of a list and answers for each row by role.
 * setSections copies the items into shared storage and combines them with the set of folded
 * sections into m_rows; data maps a row back to its section and item. A finished drag arrives in
 * reorder, which passes the new order on as a signal and leaves m_rows as it is.
 */
#include "features/audio/AudioListModel.h"

#include <memory>

AudioListModel::AudioListModel(AudioViewModel& viewModel, QObject* parent)
    : ReorderableRowsModel(rowMimeType, parent)
    , m_viewModel(viewModel)
{
}

void AudioListModel::setSections(const QList<AudioViewModel::Section>& sections)
{
    std::vector<ListSection<AudioItem>> listed;
    listed.reserve(static_cast<std::size_t>(sections.size()));
    for (const AudioViewModel::Section& section : sections) {
        ListSection<AudioItem> rows { section.id, section.title, {} };
        rows.items.reserve(static_cast<std::size_t>(section.items.size()));
        for (const AudioItem& item : section.items)
            rows.items.push_back(std::make_shared<AudioItem>(item));
        listed.push_back(std::move(rows));
    }
    // Folding takes effect on the rows here, so a toggled section needs another setSections. The
    // new rows are complete before the reset begins, which keeps the reset down to a move.
    Rows rows(std::move(listed), m_viewModel.collapsedSections());
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QVariant AudioListModel::data(const QModelIndex& index, int role) const
{
    const Rows::Row* row = rowAt(index);
    if (!row)
        return {};
    const auto& section = m_rows.sectionOf(*row);
    if (row->isHeader())
        return headerData(section, role, { isHeaderRole, countRole, isCollapsedRole, sectionIDRole },
                          m_viewModel.collapsedSections());
    // row->item is an index within its section, not within the whole list; headers have returned
    // above.
    const AudioItem& item = *section.items[static_cast<std::size_t>(row->item)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return item.title;
    case isHeaderRole:
        return false;
    case durationRole:
        return AudioViewModel::formatDuration(item.duration);
    case itemIDRole:
        return item.id;
    case sectionIDRole:
        return section.id;
    default:
        return {};
    }
}

void AudioListModel::reorder(const Items& items)
{
    QList<AudioItem> ordered;
    ordered.reserve(static_cast<qsizetype>(items.size()));
    for (const auto& item : items)
        ordered.append(*item);
    emit reorderRequested(ordered);
}
