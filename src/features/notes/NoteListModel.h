#pragma once

#include "features/notes/NotesViewModel.h"

#include <QAbstractListModel>
#include <QUuid>
#include <optional>
#include <vector>

// The rows of the notes list: for each section a header (when it has a title) and, unless the
// section is folded, its notes. Texts come through the screen's model, so each sealed field is
// opened once. A row can be dragged to another place in its own section only; it carries nothing
// of the note out of the list.
class NoteListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        isHeaderRole = Qt::UserRole + 1,
        // Notes: the line under the title (the body on one line), the creation date (QDateTime),
        // the note's id.
        previewRole,
        dateRole,
        noteIDRole,
        // Headers: the number of notes listed in the section, whether it is folded.
        countRole,
        isCollapsedRole,
        sectionIDRole,
    };

    static inline const QString rowMimeType = QStringLiteral("application/x-moravelle-note-row");

    explicit NoteListModel(NotesViewModel& viewModel, QObject* parent = nullptr);

    void setSections(std::vector<NotesViewModel::Section> sections);
    const std::vector<NotesViewModel::Section>& sections() const { return m_rows.sections(); }
    // Whether rows may be dragged at all (not in Recently Deleted, not while anything is searched).
    void setReorderable(bool reorderable) { m_reorderable = reorderable; }
    bool isReorderable() const { return m_reorderable; }

    // The note of a row; null for a header.
    std::shared_ptr<Note> noteAt(int row) const;
    // The row of a note, or -1 when it is not listed.
    int rowOf(const QUuid& id) const;
    // The total number of notes listed, folded sections included.
    int noteCount() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return { rowMimeType }; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Never changes the rows itself: it asks for the new order, and the rows follow the store.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

signals:
    // A drag ended inside one section: these are its notes in their new sequence.
    void reorderRequested(const NotesViewModel::Notes& notes);

private:
    using Rows = SectionRows<Note>;
    // Where a drop at `row` (or onto `parent`) moves the dragged note, or nothing.
    std::optional<Rows::Move> dropTarget(const QMimeData* data, int row, const QModelIndex& parent) const;

    NotesViewModel& m_viewModel;
    Rows m_rows;
    bool m_reorderable = false;
};
