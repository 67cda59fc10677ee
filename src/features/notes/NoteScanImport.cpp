#include "features/notes/NoteScanImport.h"

#include "common/WorkerTask.h"
#include "features/notes/NoteEditorViewModel.h"
#include "vault/records/Note.h"
#include "vault/store/ModelContext.h"

NoteScanImport* NoteScanImport::start(std::shared_ptr<Note> note, ModelContext& context, std::vector<ScanItem> items,
                                      ScanRecognizer recognizer)
{
    auto* import = new NoteScanImport(std::move(note), context, std::move(items), std::move(recognizer));
    import->readNext();
    return import;
}

NoteScanImport::NoteScanImport(std::shared_ptr<Note> note, ModelContext& context, std::vector<ScanItem> items,
                               ScanRecognizer recognizer)
    : QObject(&context)
    , m_note(std::move(note))
    , m_context(context)
    , m_items(std::move(items))
    , m_recognizer(std::move(recognizer))
{
}

void NoteScanImport::readNext()
{
    if (m_next >= m_items.size()) {
        emit finished();
        deleteLater();
        return;
    }
    // The worker gets its own copy of the bytes: the list stays with this object.
    ScanItem item = m_items[m_next];
    m_items[m_next] = {};
    ++m_next;
    WorkerTask::run(
        this, [recognizer = m_recognizer, item = std::move(item)] { return recognizer.read(item); },
        [this](WorkerOutcome<ScanReading> outcome) {
            const ScanReading& reading = outcome.value();
            deliver(reading.text);
            if (!reading.problem.isEmpty()) {
                if (NoteEditorViewModel* editor = NoteEditorViewModel::editorShowing(*m_note))
                    editor->reportImportProblem(reading.problem);
            }
            readNext();
        });
}

void NoteScanImport::deliver(const QString& text)
{
    // A note deleted for good takes no more text.
    if (text.isEmpty() || m_note->modelContext() != &m_context)
        return;
    if (NoteEditorViewModel* editor = NoteEditorViewModel::editorShowing(*m_note)) {
        editor->appendRecognizedText(text);
        return;
    }
    // No editor shows the note: the stored note gets the text, by the editor's own rules.
    NoteEditorViewModel stored(m_note, m_context);
    stored.appendRecognizedText(text);
    stored.save();
}
