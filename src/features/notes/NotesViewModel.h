#pragma once

#include "app/layout/listscreen/StoreListModel.h"
#include "app/sidebar/SidebarSelection.h"
#include "services/scanning/recognition/ScanRecognizer.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

// The state of the notes screen: beside a list screen's, the scan import and the notes made empty
// by "New Note" (drafts). It turns the stored notes and groups into the list's sections and row
// texts, and makes the screen's changes: those of every list screen, new notes and notes from
// scans. Sections (and moves) show the highest order first. Main thread only.
class NotesViewModel : public StoreListModel<Note, NoteGroup>
{
    Q_OBJECT
public:
    using Notes = Items;

    // Its id is a group's identifier text, "ungrouped", or "all" for the one section of a
    // selection other than the whole vault.
    using Section = ListSection<Note>;

    // The largest file an import reads.
    static constexpr qint64 maxImportFileSize = 26214400;

    explicit NotesViewModel(ScanRecognizer recognizer = ScanRecognizer::standard(), QObject* parent = nullptr);
    ~NotesViewModel() override;

    bool isImporterPresented() const { return m_isImporterPresented; }
    bool isRecognizing() const { return m_isRecognizing; }
    const std::optional<QUuid>& focusedNewNoteID() const { return m_focusedNewNoteID; }
    // Notes made empty here that no change of selection has looked at since.
    const QSet<QUuid>& draftIDs() const { return m_draftIDs; }

    // Announces its change only when the value differs.
    void setImporterPresented(bool presented);

    // The row's title; "New Note" when it is empty or does not open.
    QString title(const Note& note);
    // The body on one line; "No additional text" when it is blank or does not open.
    QString preview(const Note& note);
    std::vector<Section> sections(const Notes& notes, const Groups& groups, const SidebarSelection& selection);
    // `query` is the search text as `sections` prepares it: without surrounding spaces, lower case.
    bool matches(const Note& note, const SidebarSelection& selection, const QString& query);

    // Makes a note at the top of the list and selects it; one with an empty title and body is a
    // draft whose title gets the focus. `groupID` is a group's identifier text. A failure leaves
    // nothing behind.
    void createNote(const QString& title, const QString& body, const std::optional<QString>& groupID,
                    ModelContext& context);
    // Deletes the note when it is a draft whose title and body were both opened and are blank.
    // A draft whose texts do not open (the vault has locked) stays.
    void discardEmptyDraft(const std::optional<QUuid>& id, const Notes& notes, ModelContext& context);

    // One note from the text of the scans, read off the main thread in order; "Scanned Note" when
    // `title` is empty. Finishes on the main thread. A scan that could not be decoded, needs a
    // password or is too large adds nothing and is named in the message.
    QFuture<void> importScans(std::vector<ScanItem> items, const QString& title, const std::optional<QString>& groupID,
                              ModelContext& context);
    // The same from files: read off the main thread, files over 25 MB left out with a message, and
    // titled with the first file's name. PDF files are told by their extension.
    QFuture<void> importFiles(const QStringList& paths, const std::optional<QString>& groupID, ModelContext& context);

signals:
    void importerPresentedChanged();
    void recognizingChanged();
    void focusedNewNoteIDChanged();

protected:
    void addSearchedTexts(const Note& note, std::vector<QByteArray>& sealed) const override;

private:
    void setRecognizing(bool recognizing);
    void setFocusedNewNoteID(const std::optional<QUuid>& id);
    // Joins the texts into one note, or says that none was found.
    // The messages, each on a line of its own, before any message already shown.
    void reportProblems(QStringList messages);
    void finishImport(const QStringList& texts, const QString& title, const std::optional<QString>& groupID,
                      ModelContext* context);

    ScanRecognizer m_recognizer;
    bool m_isImporterPresented = false;
    bool m_isRecognizing = false;
    std::optional<QUuid> m_focusedNewNoteID;
    QSet<QUuid> m_draftIDs;
};
