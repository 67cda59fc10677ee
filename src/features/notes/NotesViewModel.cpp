#include "features/notes/NotesViewModel.h"

#include "common/Clock.h"
#include "common/UuidText.h"
#include "common/WorkerTask.h"
#include "credentials/services/UnicodeText.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/store/RecordOrder.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

// The file's name without its last extension: "Receipt.final.pdf" gives "Receipt.final".
QString titleCandidate(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.first(dot) : name;
}

struct ReadScans
{
    QStringList texts;
    // The names of the files left out for their size.
    QStringList tooLarge;
    // Why files that could not be decoded gave nothing, each naming its file.
    QStringList problems;
};

// Reads the files in order and the text of each, on a worker. Files that cannot be read are left
// out without a word; only regular files are read, so a pipe or a device cannot hold the worker.
ReadScans readScanFiles(const QStringList& paths, const ScanRecognizer& recognizer)
{
    ReadScans result;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        if (info.size() > NotesViewModel::maxImportFileSize) {
            result.tooLarge.append(info.fileName());
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // One byte more than allowed tells a file that grew since its size was read.
        ScanItem item { file.read(NotesViewModel::maxImportFileSize + 1),
                        info.suffix().compare(u"pdf", Qt::CaseInsensitive) == 0, info.fileName() };
        if (file.error() != QFileDevice::NoError)
            continue;
        if (item.bytes.size() > NotesViewModel::maxImportFileSize) {
            result.tooLarge.append(info.fileName());
            continue;
        }
        ScanReading reading = recognizer.read(item);
        result.texts.append(std::move(reading.text));
        if (!reading.problem.isEmpty())
            result.problems.append(reading.problem);
    }
    return result;
}

} // namespace

NotesViewModel::NotesViewModel(ScanRecognizer recognizer, QObject* parent)
    : StoreListModel(SortOrder::reverse, parent)
    , m_recognizer(std::move(recognizer))
{
}

NotesViewModel::~NotesViewModel() = default;

void NotesViewModel::setImporterPresented(bool presented)
{
    if (m_isImporterPresented == presented)
        return;
    m_isImporterPresented = presented;
    emit importerPresentedChanged();
}

void NotesViewModel::setRecognizing(bool recognizing)
{
    if (m_isRecognizing == recognizing)
        return;
    m_isRecognizing = recognizing;
    emit recognizingChanged();
}

void NotesViewModel::setFocusedNewNoteID(const std::optional<QUuid>& id)
{
    if (m_focusedNewNoteID == id)
        return;
    m_focusedNewNoteID = id;
    emit focusedNewNoteIDChanged();
}

QString NotesViewModel::title(const Note& note)
{
    const QString text = textCache().text(note.encryptedInfo, note.info);
    return text.isEmpty() ? tr("New Note") : text;
}

QString NotesViewModel::preview(const Note& note)
{
    QString text = textCache().text(note.encryptedNote);
    text.replace(u'\n', u' ');
    text = text.trimmed();
    return text.isEmpty() ? tr("No additional text") : text;
}

bool NotesViewModel::matches(const Note& note, const SidebarSelection& selection, const QString& query)
{
    switch (selection.kind()) {
    case SidebarSelection::Kind::trash:
        if (!note.deletedAt)
            return false;
        break;
    case SidebarSelection::Kind::group:
        if (note.deletedAt || !note.group || UuidText::format(note.group->id) != selection.groupID())
            return false;
        break;
    case SidebarSelection::Kind::ungrouped:
        if (note.deletedAt || note.group)
            return false;
        break;
    case SidebarSelection::Kind::vault:
        if (note.deletedAt)
            return false;
        break;
    }
    // The body is opened only when the title does not match.
    return query.isEmpty() || textCache().searchTextContains(note.encryptedInfo, query, note.info)
        || textCache().searchTextContains(note.encryptedNote, query);
}

void NotesViewModel::addSearchedTexts(const Note& note, std::vector<QByteArray>& sealed) const
{
    if (note.encryptedInfo && !note.encryptedInfo->isEmpty())
        sealed.push_back(*note.encryptedInfo);
    if (!note.encryptedNote.isEmpty())
        sealed.push_back(note.encryptedNote);
}

std::vector<NotesViewModel::Section> NotesViewModel::sections(const Notes& notes, const Groups& groups,
                                                              const SidebarSelection& selection)
{
    const QString query = UnicodeText::trimSpaces(searchText()).toLower();
    Notes kept;
    for (const auto& note : notes) {
        if (matches(*note, selection, query))
            kept.push_back(note);
    }
    sortInListOrder(kept);
    if (selection.kind() != SidebarSelection::Kind::vault)
        return { { QStringLiteral("all"), QString(), std::move(kept) } };

    return groupedSections(std::move(kept), groups, tr("Other"));
}

void NotesViewModel::createNote(const QString& title, const QString& body, const std::optional<QString>& groupID,
                                ModelContext& context)
{
    std::shared_ptr<NoteGroup> group;
    QByteArray sealedTitle;
    QByteArray sealedBody;
    try {
        const Groups groups = context.fetch<NoteGroup>();
        if (groupID) {
            const auto found = std::find_if(groups.begin(), groups.end(),
                                            [&](const auto& g) { return UuidText::format(g->id) == *groupID; });
            if (found != groups.end())
                group = *found;
        }
        sealedTitle = encryptString(title);
        sealedBody = encryptString(body);
    } catch (const std::exception& error) {
        report(error);
        return;
    }

    QUuid id;
    try {
        insertWithNextOrder<Note>(context, [&](qint64 order) {
            auto note = std::make_shared<Note>(sealedTitle, sealedBody, group, Clock::now(), std::nullopt, order);
            id = note->id;
            return note;
        });
    } catch (const std::exception& error) {
        // The user is told the note was not made: it must not turn up with a later save.
        context.rollback();
        report(error);
        return;
    }
    setSelectedID(id);
    if (title.isEmpty() && body.isEmpty()) {
        m_draftIDs.insert(id);
        setFocusedNewNoteID(id);
    }
}

void NotesViewModel::discardEmptyDraft(const std::optional<QUuid>& id, const Notes& notes, ModelContext& context)
{
    if (!id || !m_draftIDs.contains(*id))
        return;
    const auto found = std::find_if(notes.begin(), notes.end(), [&](const auto& note) { return note->id == *id; });
    if (found == notes.end())
        return;
    m_draftIDs.remove(*id);
    const std::shared_ptr<Note> note = *found;
    const std::optional<QString> title
        = note->encryptedInfo ? SealedText::open(*note->encryptedInfo) : std::optional<QString>(note->info);
    const std::optional<QString> body = SealedText::open(note->encryptedNote);
    if (!title || !body || !title->trimmed().isEmpty() || !body->trimmed().isEmpty())
        return;
    context.remove(note);
    save(context);
}

QFuture<void> NotesViewModel::importScans(std::vector<ScanItem> items, const QString& title,
                                          const std::optional<QString>& groupID, ModelContext& context)
{
    setRecognizing(true);
    return WorkerTask::run(
        this,
        [recognizer = m_recognizer, items = std::move(items)] {
            ReadScans read;
            for (const ScanItem& item : items) {
                ScanReading reading = recognizer.read(item);
                read.texts.append(std::move(reading.text));
                if (!reading.problem.isEmpty())
                    read.problems.append(reading.problem);
            }
            return read;
        },
        [this, title, groupID, context = QPointer<ModelContext>(&context)](WorkerOutcome<ReadScans> outcome) {
            const ReadScans& read = outcome.value();
            finishImport(read.texts, title, groupID, context.data());
            reportProblems(read.problems);
        });
}

QFuture<void> NotesViewModel::importFiles(const QStringList& paths, const std::optional<QString>& groupID,
                                          ModelContext& context)
{
    setRecognizing(true);
    const QString title = paths.isEmpty() ? QString() : titleCandidate(paths.first());
    return WorkerTask::run(
        this, [recognizer = m_recognizer, paths] { return readScanFiles(paths, recognizer); },
        [this, title, groupID, context = QPointer<ModelContext>(&context)](WorkerOutcome<ReadScans> outcome) {
            const ReadScans& read = outcome.value();
            finishImport(read.texts, title, groupID, context.data());
            QStringList messages;
            for (const QString& name : read.tooLarge)
                messages.append(tr("%1 is larger than 25 MB.").arg(name));
            reportProblems(messages + read.problems);
        });
}

void NotesViewModel::reportProblems(QStringList messages)
{
    if (messages.isEmpty())
        return;
    if (errorMessage())
        messages.append(*errorMessage());
    setErrorMessage(messages.join(u'\n'));
}

void NotesViewModel::finishImport(const QStringList& texts, const QString& title, const std::optional<QString>& groupID,
                                  ModelContext* context)
{
    QStringList found;
    for (const QString& text : texts) {
        if (!text.isEmpty())
            found.append(text);
    }
    const QString body = found.join(QStringLiteral("\n\n"));
    if (body.isEmpty())
        setErrorMessage(tr("No text was found in the scan."));
    else if (context)
        createNote(title.isEmpty() ? tr("Scanned Note") : title, body, groupID, *context);
    setRecognizing(false);
}
