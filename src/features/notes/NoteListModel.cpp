#include "features/notes/NoteListModel.h"

NoteListModel::NoteListModel(NotesViewModel& viewModel, QObject* parent)
    : ReorderableRowsModel(rowMimeType, parent)
    , m_viewModel(viewModel)
{
}

void NoteListModel::setSections(std::vector<NotesViewModel::Section> sections)
{
    Rows rows(std::move(sections), m_viewModel.collapsedSections());
    // A save that leaves every row where it was (the shown note written, a title changed) only
    // repaints: a reset would end a drag or a click that the save came in the middle of.
    if (rows.sameRowsAs(m_rows)) {
        m_rows = std::move(rows);
        if (m_rows.size() > 0)
            emit dataChanged(index(0), index(m_rows.size() - 1),
                             { Qt::DisplayRole, Qt::AccessibleTextRole, previewRole, dateRole, countRole });
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    const Rows::Row* row = rowAt(index);
    if (!row)
        return {};
    const auto& section = m_rows.sectionOf(*row);
    if (row->isHeader())
        return headerData(section, role, { isHeaderRole, countRole, isCollapsedRole, sectionIDRole },
                          m_viewModel.collapsedSections());
    const Note& note = *section.items[static_cast<std::size_t>(row->item)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_viewModel.title(note);
    case isHeaderRole:
        return false;
    case previewRole:
        return m_viewModel.preview(note);
    case dateRole:
        return note.createdAt.toDateTime();
    case noteIDRole:
        return note.id;
    case sectionIDRole:
        return section.id;
    default:
        return {};
    }
}
