#include "features/notes/NoteListModel.h"

#include "common/UuidText.h"
#include "vault/records/Note.h"

#include <QMimeData>

NoteListModel::NoteListModel(NotesViewModel& viewModel, QObject* parent)
    : QAbstractListModel(parent)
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

std::shared_ptr<Note> NoteListModel::noteAt(int row) const
{
    return m_rows.item(row);
}

int NoteListModel::rowOf(const QUuid& id) const
{
    return m_rows.rowOf(id);
}

int NoteListModel::noteCount() const
{
    return m_rows.itemCount();
}

int NoteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const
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
    const Note& note = *section.items[static_cast<std::size_t>(row.item)];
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

Qt::ItemFlags NoteListModel::flags(const QModelIndex& index) const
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

QMimeData* NoteListModel::mimeData(const QModelIndexList& indexes) const
{
    for (const QModelIndex& index : indexes) {
        if (const auto note = noteAt(index.row())) {
            auto* data = new QMimeData;
            // Only the id: no text of the note leaves the list.
            data->setData(rowMimeType, UuidText::format(note->id).toLatin1());
            return data;
        }
    }
    return nullptr;
}

std::optional<NoteListModel::Rows::Move> NoteListModel::dropTarget(const QMimeData* data, int row,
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

bool NoteListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                    const QModelIndex& parent) const
{
    return action == Qt::MoveAction && dropTarget(data, row, parent).has_value();
}

bool NoteListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    const std::optional<Rows::Move> move = action == Qt::MoveAction ? dropTarget(data, row, parent) : std::nullopt;
    if (!move)
        return false;
    if (auto reordered = m_rows.reordered(*move))
        emit reorderRequested(*reordered);
    // The view must not remove or insert rows of its own: the store's save rebuilds the list.
    return false;
}
