#pragma once

#include "app/layout/ListSections.h"
#include "app/sidebar/SidebarSelection.h"
#include "services/scanning/recognition/ScanRecognizer.h"
#include "vault/records/DecryptedTextCache.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class Note;
class NoteGroup;

// The state of the notes screen: search text, selection, folded sections, the last error, the scan
// import, and the notes made empty by "New Note" (drafts). It turns the stored notes and groups
// into the list's sections and row texts, and makes the screen's changes: new notes, order,
// groups, "Recently Deleted", notes from scans. The records are passed in on each call and never
// kept. Main thread only.
class NotesViewModel : public QObject
{
    Q_OBJECT
public:
    using Notes = std::vector<std::shared_ptr<Note>>;
    using Groups = std::vector<std::shared_ptr<NoteGroup>>;

    // Its id is a group's identifier text, "ungrouped", or "all" for the one section of a
    // selection other than the whole vault.
    using Section = ListSection<Note>;

    // The largest file an import reads.
    static constexpr qint64 maxImportFileSize = 26214400;

    explicit NotesViewModel(ScanRecognizer recognizer = ScanRecognizer::standard(), QObject* parent = nullptr);
    ~NotesViewModel() override;

    const QString& searchText() const { return m_searchText; }
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    const QSet<QString>& collapsedSections() const { return m_collapsedSections; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isImporterPresented() const { return m_isImporterPresented; }
    bool isRecognizing() const { return m_isRecognizing; }
    const std::optional<QUuid>& focusedNewNoteID() const { return m_focusedNewNoteID; }
    // Notes made empty here that no change of selection has looked at since.
    const QSet<QUuid>& draftIDs() const { return m_draftIDs; }
    DecryptedTextCache& textCache() { return m_textCache; }

    // Each announces its change only when the value differs.
    void setSearchText(const QString& text);
    void setSelectedID(const std::optional<QUuid>& id);
    void setErrorMessage(const std::optional<QString>& message);
    void setImporterPresented(bool presented);

    // The row's title; "New Note" when it is empty or does not open.
    QString title(const Note& note);
    // The body on one line; "No additional text" when it is blank or does not open.
    QString preview(const Note& note);
    std::vector<Section> sections(const Notes& notes, const Groups& groups, const SidebarSelection& selection);
    // `query` is the search text as `sections` prepares it: without surrounding spaces, lower case.
    bool matches(const Note& note, const SidebarSelection& selection, const QString& query);
    void toggleCollapsed(const QString& sectionID);

    // Makes a note at the top of the list and selects it; one with an empty title and body is a
    // draft whose title gets the focus. `groupID` is a group's identifier text. A failure leaves
    // nothing behind.
    void createNote(const QString& title, const QString& body, const std::optional<QString>& groupID,
                    ModelContext& context);
    // Deletes the note when it is a draft whose title and body were both opened and are blank.
    // A draft whose texts do not open (the vault has locked) stays.
    void discardEmptyDraft(const std::optional<QUuid>& id, const Notes& notes, ModelContext& context);

    // After a drag within one section: `notes` are that section's notes in their new sequence.
    // Every other note keeps its place; the orders of all notes, "Recently Deleted" included,
    // become n-1 down to 0.
    void move(const Notes& notes, ModelContext& context);
    // Null takes the note out of every group. A failed save is undone and reported.
    void setGroup(const std::shared_ptr<Note>& note, std::shared_ptr<NoteGroup> group, ModelContext& context);
    void moveToTrash(const std::shared_ptr<Note>& note, ModelContext& context);
    void restore(const std::shared_ptr<Note>& note, ModelContext& context);
    void deletePermanently(const std::shared_ptr<Note>& note, ModelContext& context);
    // Removes the given notes that are in "Recently Deleted" from the context, without saving: the
    // screen saves.
    void emptyTrash(const Notes& notes, ModelContext& context);

    // One note from the text of the scans, read off the main thread in order; "Scanned Note" when
    // `title` is empty. Finishes on the main thread.
    QFuture<void> importScans(std::vector<ScanItem> items, const QString& title, const std::optional<QString>& groupID,
                              ModelContext& context);
    // The same from files: read off the main thread, files over 25 MB left out with a message, and
    // titled with the first file's name. PDF files are told by their extension.
    QFuture<void> importFiles(const QStringList& paths, const std::optional<QString>& groupID, ModelContext& context);

signals:
    void searchTextChanged();
    void selectedIDChanged();
    void collapsedSectionsChanged();
    void errorMessageChanged();
    void importerPresentedChanged();
    void recognizingChanged();
    void focusedNewNoteIDChanged();

private:
    // Saves; on failure rolls back and reports the error.
    bool save(ModelContext& context);
    void report(const std::exception& error);
    void setRecognizing(bool recognizing);
    void setFocusedNewNoteID(const std::optional<QUuid>& id);
    void clearSelection(const QUuid& id);
    // Joins the texts into one note, or says that none was found.
    void finishImport(const QStringList& texts, const QString& title, const std::optional<QString>& groupID,
                      ModelContext* context);

    ScanRecognizer m_recognizer;
    QString m_searchText;
    std::optional<QUuid> m_selectedID;
    QSet<QString> m_collapsedSections;
    std::optional<QString> m_errorMessage;
    bool m_isImporterPresented = false;
    bool m_isRecognizing = false;
    std::optional<QUuid> m_focusedNewNoteID;
    QSet<QUuid> m_draftIDs;
    DecryptedTextCache m_textCache;
};
