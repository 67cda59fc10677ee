#pragma once

#include "common/Timestamp.h"
#include "services/scanning/recognition/ScanRecognizer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class Note;
class NoteGroup;

// The one note that the note editor shows: its title and body opened once into text, written back
// sealed a moment after the last change, and saved when the editor asks or goes away. A note that
// did not open, or that lies in "Recently Deleted", is never written. Main thread only.
class NoteEditorViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds autosaveDelay { 600 };
    // The most user-perceived characters of a title taken from the body.
    static constexpr qsizetype titleFromBodyLength = 60;

    NoteEditorViewModel(std::shared_ptr<Note> note, ModelContext& context, QObject* parent = nullptr);
    // Saves a change still waiting for its autosave, then wipes the texts.
    ~NoteEditorViewModel() override;

    const std::shared_ptr<Note>& note() const { return m_note; }
    const QString& title() const { return m_title; }
    // Read from the body's editor first when it was edited since.
    const QString& body() const;
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<Timestamp>& lastSaved() const { return m_lastSaved; }
    // False when the body did not open at creation; then nothing typed is ever written.
    bool isReadable() const { return m_isReadable; }
    bool isTrashed() const;
    bool hasPendingSave() const { return m_autosave.isActive(); }

    // Each assignment, of the same text too, starts the autosave delay again; the signal comes only
    // when the text differs.
    void setTitle(const QString& title);
    void setBody(const QString& body);
    // The body's editor tells of an edit without handing over its text: the text is read from it
    // through the reader only when it is needed (a save, `body()`), so that a keystroke in a long
    // note copies nothing. The edit starts the autosave delay again; no signal comes. Setting
    // another reader (an empty one when the editor goes) first reads an edit still unread.
    void setBodyReader(std::function<QString()> reader);
    void bodyEdited();
    // Shown in place of the last failure until the next successful save: a refused paste.
    void setErrorMessage(const std::optional<QString>& message);

    // Writes the title and body now. A blank title is first taken from the body's first line.
    void save();
    // Null takes the note out of every group.
    void moveToGroup(std::shared_ptr<NoteGroup> group);
    // Appends recognised text to the body, after a blank line unless the body is empty.
    void appendRecognizedText(const QString& text);
    // Reads the text of imported images and PDFs off the main thread, one after another, and
    // appends each to the note as it arrives, even when this editor has gone away by then. Refused
    // (false, nothing read) while the note is in "Recently Deleted" or could not be opened, since
    // nothing would be stored.
    bool importScans(std::vector<ScanItem> items, ScanRecognizer recognizer = ScanRecognizer::standard());
    // Says why an imported file gave nothing (it names the file).
    void reportImportProblem(const QString& message);

    // Saves now if an autosave is waiting: before the vault locks, when the application quits.
    void flushPendingSave();
    // For tests: how long the autosave waits after the last change.
    void setAutosaveDelay(std::chrono::milliseconds delay);

    // The editor model that shows the note now, if any (the newest when several do).
    static NoteEditorViewModel* editorShowing(const Note& note);
    // The title a blank title becomes on save: the first non-empty line of the body without the
    // spaces and tabs around it, at most 60 user-perceived characters; empty when there is none.
    static QString titleFromBody(const QString& body);

signals:
    void titleChanged();
    void bodyChanged();
    void errorMessageChanged();
    void lastSavedChanged();

private:
    void scheduleAutosave();

    std::shared_ptr<Note> m_note;
    // A screen may go before its editor: a save then has nowhere to go.
    QPointer<ModelContext> m_context;
    QString m_title;
    // Behind the editor's text while `m_bodyEdited` is set.
    mutable QString m_body;
    mutable bool m_bodyEdited = false;
    std::function<QString()> m_bodyReader;
    std::optional<QString> m_errorMessage;
    std::optional<Timestamp> m_lastSaved;
    bool m_isReadable = false;
    // While set, changes of the texts schedule no autosave.
    bool m_isLoading = true;
    QTimer m_autosave;
};
