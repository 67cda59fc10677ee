#pragma once

#include "app/layout/SectionRowsModel.h"
#include "features/notes/NotesViewModel.h"
#include "vault/records/Note.h"

#include <vector>

// The rows of the notes list: for each section a header (when it has a title) and, unless the
// section is folded, its notes. Texts come through the screen's model, so each sealed field is
// opened once. A row can be dragged to another place in its own section only; it carries nothing
// of the note out of the list.
class NoteListModel : public ReorderableRowsModel<Note>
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
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    // A drag ended inside one section: these are its notes in their new sequence.
    void reorderRequested(const NotesViewModel::Notes& notes);

protected:
    void reorder(const Items& notes) override { emit reorderRequested(notes); }

private:
    NotesViewModel& m_viewModel;
};
