#pragma once

#include "services/scanning/recognition/ScanRecognizer.h"

#include <QObject>
#include <memory>
#include <vector>

class ModelContext;
class Note;

// Text of scans imported into one note, read off the main thread one item after another and
// appended to the note as each arrives. Recognition takes seconds, and the user may leave the
// note meanwhile: text that arrives after its editor went away goes to the editor that shows the
// note by then, or is appended to the stored note and saved at once. Ends by itself.
class NoteScanImport : public QObject
{
    Q_OBJECT
public:
    static NoteScanImport* start(std::shared_ptr<Note> note, ModelContext& context, std::vector<ScanItem> items,
                                 ScanRecognizer recognizer);

signals:
    // After the last item's text was delivered.
    void finished();

private:
    NoteScanImport(std::shared_ptr<Note> note, ModelContext& context, std::vector<ScanItem> items,
                   ScanRecognizer recognizer);

    void readNext();
    void deliver(const QString& text);

    std::shared_ptr<Note> m_note;
    ModelContext& m_context;
    std::vector<ScanItem> m_items;
    std::size_t m_next = 0;
    ScanRecognizer m_recognizer;
};
