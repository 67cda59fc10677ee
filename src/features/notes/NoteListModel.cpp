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
    std::vector<Row> rows;
    std::vector<bool> collapsed;
    for (int s = 0; s < static_cast<int>(sections.size()); ++s) {
        const auto& section = sections[static_cast<std::size_t>(s)];
        collapsed.push_back(m_viewModel.collapsedSections().contains(section.id));
        // A section without a title has no header and cannot fold.
        if (!section.title.isEmpty()) {
            rows.push_back({ s, -1 });
            if (collapsed.back())
                continue;
        }
        for (int i = 0; i < static_cast<int>(section.notes.size()); ++i)
            rows.push_back({ s, i });
    }
    // A save that leaves every row where it was (the shown note written, a title changed) only
    // repaints: a reset would end a drag or a click that the save came in the middle of.
    const bool sameRows = rows.size() == m_rows.size() && sections.size() == m_sections.size()
        && std::equal(sections.begin(), sections.end(), m_sections.begin(),
                      [](const auto& a, const auto& b) {
                          return a.id == b.id && a.title == b.title && a.notes == b.notes;
                      })
        && collapsed == m_collapsed;
    if (sameRows) {
        m_sections = std::move(sections);
        if (!m_rows.empty())
            emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1),
                             { Qt::DisplayRole, Qt::AccessibleTextRole, previewRole, dateRole, countRole });
        return;
    }
    beginResetModel();
    m_sections = std::move(sections);
    m_rows = std::move(rows);
    m_collapsed = std::move(collapsed);
    endResetModel();
}

std::shared_ptr<Note> NoteListModel::noteAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || m_rows[static_cast<std::size_t>(row)].note < 0)
        return nullptr;
    const Row& r = m_rows[static_cast<std::size_t>(row)];
    return m_sections[static_cast<std::size_t>(r.section)].notes[static_cast<std::size_t>(r.note)];
}

int NoteListModel::rowOf(const QUuid& id) const
{
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const auto note = noteAt(row);
        if (note && note->id == id)
            return row;
    }
    return -1;
}

int NoteListModel::noteCount() const
{
    int count = 0;
    for (const auto& section : m_sections)
        count += static_cast<int>(section.notes.size());
    return count;
}

int NoteListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const auto& section = m_sections[static_cast<std::size_t>(row.section)];
    if (row.note < 0) {
        switch (role) {
        case Qt::DisplayRole:
            return section.title;
        case isHeaderRole:
            return true;
        case countRole:
            return static_cast<int>(section.notes.size());
        case isCollapsedRole:
            return m_viewModel.collapsedSections().contains(section.id);
        case sectionIDRole:
            return section.id;
        default:
            return {};
        }
    }
    const Note& note = *section.notes[static_cast<std::size_t>(row.note)];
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

std::optional<NoteListModel::Row> NoteListModel::dropTarget(const QMimeData* data, int row, const QModelIndex& parent,
                                                            Row& source) const
{
    if (!m_reorderable || !data || !data->hasFormat(rowMimeType))
        return std::nullopt;
    const std::optional<QUuid> id = UuidText::parse(QString::fromLatin1(data->data(rowMimeType)));
    const int sourceRow = id ? rowOf(*id) : -1;
    if (sourceRow < 0)
        return std::nullopt;
    source = m_rows[static_cast<std::size_t>(sourceRow)];

    // Dropped onto a row: in front of it. Past the last row: after the last one.
    const int at = row >= 0 ? row : (parent.isValid() ? parent.row() : static_cast<int>(m_rows.size()));
    const auto& notes = m_sections[static_cast<std::size_t>(source.section)].notes;
    // The place in the source's section: the rows of that section before `at`.
    int place = 0;
    bool inSection = false;
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const Row& candidate = m_rows[static_cast<std::size_t>(r)];
        if (candidate.section != source.section || candidate.note < 0)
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
    if (!inSection || place > static_cast<int>(notes.size()))
        return std::nullopt;
    return Row { source.section, place };
}

bool NoteListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                    const QModelIndex& parent) const
{
    Row source {};
    return action == Qt::MoveAction && dropTarget(data, row, parent, source).has_value();
}

bool NoteListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    Row source {};
    const std::optional<Row> target = action == Qt::MoveAction ? dropTarget(data, row, parent, source) : std::nullopt;
    if (!target)
        return false;
    const auto& notes = m_sections[static_cast<std::size_t>(source.section)].notes;
    if (auto reordered = moved(notes, source.note, target->note))
        emit reorderRequested(*reordered);
    // The view must not remove or insert rows of its own: the store's save rebuilds the list.
    return false;
}

std::optional<NotesViewModel::Notes> NoteListModel::moved(const NotesViewModel::Notes& notes, int from, int to)
{
    const int count = static_cast<int>(notes.size());
    if (from < 0 || from >= count || to < 0 || to > count || to == from || to == from + 1)
        return std::nullopt;
    NotesViewModel::Notes result = notes;
    auto note = result[static_cast<std::size_t>(from)];
    result.erase(result.begin() + from);
    // `to` was counted before the removal.
    result.insert(result.begin() + (to > from ? to - 1 : to), std::move(note));
    return result;
}
