#include "features/notes/NoteEditorViewModel.h"

#include "common/Clock.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "credentials/services/UnicodeText.h"
#include "features/notes/NoteScanImport.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <utility>

namespace {

// The editor models alive now, oldest first. Main thread only.
std::vector<NoteEditorViewModel*>& liveEditors()
{
    static std::vector<NoteEditorViewModel*> editors;
    return editors;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The first `count` user-perceived characters of the text, or all of it when it is shorter.
QString leadingGraphemes(const QString& text, qsizetype count)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.first(end);
}

} // namespace

NoteEditorViewModel::NoteEditorViewModel(std::shared_ptr<Note> note, ModelContext& context, QObject* parent)
    : QObject(parent)
    , m_note(std::move(note))
    , m_context(&context)
{
    m_isLoading = true;
    std::optional<QString> body = SealedText::open(m_note->encryptedNote);
    m_isReadable = body.has_value();
    m_body = body.value_or(QString());
    m_title = m_note->decryptedInfo();
    if (!m_isReadable)
        m_errorMessage = tr("Unable to decrypt this note. Lock and unlock the app, then try again.");
    m_isLoading = false;

    m_autosave.setSingleShot(true);
    m_autosave.setInterval(autosaveDelay);
    connect(&m_autosave, &QTimer::timeout, this, &NoteEditorViewModel::save);
    // The last keystrokes are sealed while the key is still there, and before the program ends.
    connect(&VaultEvents::shared(), &VaultEvents::vaultWillLock, this, &NoteEditorViewModel::flushPendingSave);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &NoteEditorViewModel::flushPendingSave);
    liveEditors().push_back(this);
}

NoteEditorViewModel::~NoteEditorViewModel()
{
    auto& editors = liveEditors();
    editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
    flushPendingSave();
    secureWipe(m_title);
    secureWipe(m_body);
}

NoteEditorViewModel* NoteEditorViewModel::editorShowing(const Note& note)
{
    const auto& editors = liveEditors();
    const auto found = std::find_if(editors.rbegin(), editors.rend(), [&note](const NoteEditorViewModel* editor) {
        return editor->m_note.get() == &note;
    });
    return found == editors.rend() ? nullptr : *found;
}

bool NoteEditorViewModel::isTrashed() const
{
    return m_note->deletedAt.has_value();
}

void NoteEditorViewModel::setTitle(const QString& title)
{
    if (m_title != title) {
        m_title = title;
        emit titleChanged();
    }
    scheduleAutosave();
}

const QString& NoteEditorViewModel::body() const
{
    if (std::exchange(m_bodyEdited, false) && m_bodyReader) {
        QString text = m_bodyReader();
        secureWipe(m_body);
        m_body = std::move(text);
    }
    return m_body;
}

void NoteEditorViewModel::setBody(const QString& body)
{
    if (this->body() != body) {
        secureWipe(m_body);
        m_body = body;
        emit bodyChanged();
    }
    scheduleAutosave();
}

void NoteEditorViewModel::setBodyReader(std::function<QString()> reader)
{
    body();
    m_bodyReader = std::move(reader);
}

void NoteEditorViewModel::bodyEdited()
{
    m_bodyEdited = true;
    scheduleAutosave();
}

void NoteEditorViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void NoteEditorViewModel::setAutosaveDelay(std::chrono::milliseconds delay)
{
    m_autosave.setInterval(delay);
}

void NoteEditorViewModel::scheduleAutosave()
{
    if (!m_isLoading)
        m_autosave.start();
}

void NoteEditorViewModel::flushPendingSave()
{
    if (m_autosave.isActive())
        save();
}

QString NoteEditorViewModel::titleFromBody(const QString& body)
{
    // Only the first non-empty line counts, even when it holds nothing but spaces.
    qsizetype begin = 0;
    while (begin < body.size() && isLineBreak(body[begin]))
        ++begin;
    qsizetype end = begin;
    while (end < body.size() && !isLineBreak(body[end]))
        ++end;
    const QString line = UnicodeText::trimSpaces(QStringView(body).sliced(begin, end - begin));
    return leadingGraphemes(line, titleFromBodyLength);
}

void NoteEditorViewModel::save()
{
    m_autosave.stop();
    if (!m_isReadable || isTrashed() || !m_context)
        return;
    const QString& body = this->body();
    if (m_title.trimmed().isEmpty()) {
        const QString fromBody = titleFromBody(body);
        if (!fromBody.isEmpty()) {
            m_isLoading = true;
            setTitle(fromBody);
            m_isLoading = false;
        }
    }
    try {
        m_note->setInfo(m_title);
        m_note->encryptedNote = encryptString(body);
        m_context->save();
    } catch (const std::exception& error) {
        m_context->rollback();
        setErrorMessage(tr("Failed to save item:") + u' ' + Error::describe(error, "NoteEditorViewModel"));
        return;
    }
    m_lastSaved = Clock::now();
    emit lastSavedChanged();
    setErrorMessage(std::nullopt);
}

void NoteEditorViewModel::moveToGroup(std::shared_ptr<NoteGroup> group)
{
    if (!m_context)
        return;
    m_note->group = std::move(group);
    try {
        m_context->save();
    } catch (const std::exception& error) {
        m_context->rollback();
        setErrorMessage(Error::describe(error, "NoteEditorViewModel"));
    }
}

void NoteEditorViewModel::appendRecognizedText(const QString& text)
{
    if (text.isEmpty())
        return;
    const QString& body = this->body();
    setBody(body.isEmpty() ? text : body + QStringLiteral("\n\n") + text);
}

void NoteEditorViewModel::reportImportProblem(const QString& message)
{
    setErrorMessage(message);
}

bool NoteEditorViewModel::importScans(std::vector<ScanItem> items, ScanRecognizer recognizer)
{
    if (isTrashed() || !m_isReadable || !m_context)
        return false;
    NoteScanImport::start(m_note, *m_context, std::move(items), std::move(recognizer));
    return true;
}
