/*
 * Filters and groups the audio library for a list screen, and runs the recordings, imports, edits
 * and exports that change it. Library calls that can throw are caught here and end up as one error
 * message, which also takes in the player's failures. A recording goes from the permission request
 * to the recorder, then on saving into the library, where the new item becomes the selection.
 * Microphone access, stopping the recorder and reading files are asynchronous and continue on this
 * object, so flags and a start counter keep late or repeated calls from mixing. Audio bytes held
 * here are wiped once they are stored, replaced or no longer needed.
 */
#include "features/audio/AudioViewModel.h"

#include "app/editing/PasteLimit.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "platform/settings/Settings.h"
#include "services/audio/recorder/MicrophonePermission.h"
#include "vault/files/AudioDuration.h"
#include "vault/files/AudioLibrary.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>

namespace audio_view_model {

// Counts UTF-8 bytes, not characters, and covers the whole exported name with its extension.
constexpr qsizetype maxNameBytes = 255;

// Spaces and tabs only: a line break typed into the search stays part of it.
QString trimHorizontal(const QString& text)
{
    // Text of blanks only moves begin up to end, so the result is empty and sections() then
    // applies no filter.
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// What the worker thread hands back to importNext(). Null data means the file could not be opened
// or read; a file that is merely empty still gives an empty array.
struct ReadFile
{
    std::optional<QByteArray> data;
    double duration = 0.0;
};

// Runs off the main thread through QtConcurrent, so it uses its argument only and touches nothing
// of the view model.
ReadFile readAndMeasure(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    ReadFile result;
    result.data = file.readAll();
    // readAll() returns whatever it got before an error, so the error state is the only sign of a
    // cut-off read. The partial bytes are wiped rather than imported as a shorter recording.
    if (file.error() != QFileDevice::NoError) {
        secureWipe(*result.data);
        return {};
    }
    result.duration = AudioDuration::measure(*result.data);
    return result;
}

// The file's name without its last extension; a name that is only an extension (".memo") keeps it.
QString importTitle(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Only the last dot counts: "talk.v2.wav" becomes "talk.v2". Without a dot the index is -1, so
    // the name stays whole.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

} // namespace audio_view_model

using namespace audio_view_model;

// A null playback gets a player built on the same library and settings, and a null permission
// means the system's; passing them in replaces either one. The library and settings are not owned.
AudioViewModel::AudioViewModel(AudioLibrary& library, Settings& settings, std::unique_ptr<AudioPlayback> playback,
                               AudioRecorder::InputFactory inputs, MicrophonePermission* permission, QObject* parent)
    : ListScreenModel(parent)
    , m_library(library)
    , m_settings(settings)
    , m_playback(playback ? std::move(playback) : std::make_unique<AudioPlayback>(library, settings))
    , m_recorder(std::move(inputs))
    , m_permission(permission ? *permission : MicrophonePermission::system())
{
    if (m_settings.contains(microphoneKey))
        m_microphoneID = m_settings.value(microphoneKey).toString();
    // The player's failures are this screen's failures: one alert shows them all.
    connect(m_playback.get(), &AudioPlayback::errorMessageChanged, this, [this] {
        // Only a set message is passed on. Clearing the player's error, as the next connection
        // does, ends here and so the two cannot call each other in a loop.
        if (m_playback->errorMessage())
            setErrorMessage(m_playback->errorMessage());
    });
    // Once the alert is closed, the same failure of the player must be able to show again.
    connect(this, &ListScreenModel::errorMessageChanged, this, [this] {
        if (!errorMessage() && m_playback->errorMessage())
            m_playback->setErrorMessage(std::nullopt);
    });
    // Ten ticks a second while running. The timer starts once the recorder has started and is
    // stopped before saving or cancelling.
    m_meter.setInterval(100);
    connect(&m_meter, &QTimer::timeout, this, &AudioViewModel::runLevelMeter);
}

AudioViewModel::~AudioViewModel()
{
    m_meter.stop();
    // A recording nobody can save any more leaves no plaintext behind.
    if (m_recorder.hasOutput())
        m_recorder.cancel();
    clearExport();
}

void AudioViewModel::setSelectedID(const std::optional<QString>& id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
}

void AudioViewModel::setImporterPresented(bool presented)
{
    if (presented == m_isImporterPresented)
        return;
    m_isImporterPresented = presented;
    emit isImporterPresentedChanged();
}

void AudioViewModel::setEditingItem(const std::optional<AudioItem>& item)
{
    m_editingItem = item;
    emit editingItemChanged();
}

void AudioViewModel::clearExport()
{
    if (!m_exportFile)
        return;
    // Wiped while the optional still holds the bytes; after the reset there would be nothing left
    // to reach them by.
    secureWipe(m_exportFile->data);
    m_exportFile.reset();
    emit exportChanged();
}

void AudioViewModel::setRecordingTitle(const QString& title)
{
    if (title == m_recordingTitle)
        return;
    // A title that is too long is refused whole, not cut: the previous title stays and no change
    // is signalled. The length is in UTF-16 units.
    if (title.size() > PasteLimit::maxNameLength) {
        setErrorMessage(PasteLimit::refusal(PasteLimit::maxNameLength));
        return;
    }
    m_recordingTitle = title;
    emit recordingTitleChanged();
}

void AudioViewModel::setRecordingGroupID(const std::optional<QString>& id)
{
    if (id == m_recordingGroupID)
        return;
    m_recordingGroupID = id;
    emit recordingGroupIDChanged();
}

void AudioViewModel::setMicrophoneID(const std::optional<QString>& id)
{
    // Null removes the key instead of storing an empty value, because the constructor takes a
    // present key as a choice made. The setting is written even when the id is unchanged.
    if (id)
        m_settings.setValue(microphoneKey, *id);
    else
        m_settings.remove(microphoneKey);
    if (id == m_microphoneID)
        return;
    m_microphoneID = id;
    emit microphoneIDChanged();
}

// Filters by selection and search first, then splits into groups, so a group without a match gets
// no section. Only the whole vault is split; the other choices give exactly one section, even when
// it is empty, while the vault without a match gives no section.
QList<AudioViewModel::Section> AudioViewModel::sections(const SidebarSelection& selection) const
{
    const QString query = trimHorizontal(searchText());
    using Kind = SidebarSelection::Kind;
    const Kind kind = selection.kind();
    QList<AudioItem> kept;
    // Each title is read once and in place: a letter typed into a long list copies only what it keeps.
    const auto keep = [&](const AudioItem& item) {
        // The whole vault and the trash take every item of the lists read below; only the group
        // and ungrouped choices look at the item's group.
        const bool inSelection = kind == Kind::group ? item.groupID == selection.groupID()
            : kind == Kind::ungrouped                ? !item.groupID.has_value()
                                                     : true;
        if (inSelection && (query.isEmpty() || item.title.contains(query, Qt::CaseInsensitive)))
            kept.append(item);
    };
    if (kind == Kind::trash) {
        for (const AudioItem& item : m_library.deletedItems())
            keep(item);
    } else {
        // Newest first: the second kind's list, then the recordings, each from its end.
        for (const QList<AudioItem>* list : { &m_library.others(), &m_library.recordings() }) {
            for (auto item = list->crbegin(); item != list->crend(); ++item)
                keep(*item);
        }
    }
    if (kind != Kind::vault)
        return { Section { QStringLiteral("all"), QString(), kept } };

    // One pass over the items, however many groups there are.
    const QList<AudioGroup>& groups = m_library.groups();
    QHash<QString, qsizetype> groupIndex;
    for (qsizetype index = 0; index < groups.size(); ++index)
        groupIndex.insert(groups[index].id, index);
    QList<QList<AudioItem>> members(groups.size());
    QList<AudioItem> rest;
    for (AudioItem& item : kept) {
        // An item whose group id is not among the library's groups lands in the rest, as one
        // without a group does, so it still shows in the vault. The move is fine because kept is
        // not read again.
        const auto group = item.groupID ? groupIndex.constFind(*item.groupID) : groupIndex.cend();
        (group != groupIndex.cend() ? members[*group] : rest).append(std::move(item));
    }
    QList<Section> result;
    for (qsizetype index = 0; index < groups.size(); ++index) {
        if (!members[index].isEmpty())
            result.append(Section { groups[index].id, groups[index].name, std::move(members[index]) });
    }
    // The heading "Other" appears only below at least one group. When the rest is the only section
    // it has no title.
    if (!rest.isEmpty())
        result.append(Section { QStringLiteral("ungrouped"), result.isEmpty() ? QString() : tr("Other"), rest });
    return result;
}

std::optional<QString> AudioViewModel::groupName(const AudioItem& item) const
{
    if (!item.groupID)
        return std::nullopt;
    for (const AudioGroup& group : m_library.groups()) {
        if (group.id == *item.groupID)
            return group.name;
    }
    return std::nullopt;
}

// Fractions are dropped, not rounded: 65.9 gives "1:05", 3599.9 gives "59:59" and 3725 gives
// "1:02:05". Zero, negative, infinite and NaN values give "0:00".
QString AudioViewModel::formatDuration(double seconds)
{
    // Never shown for a real item, but a broken value must not wrap around.
    const auto whole = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(std::floor(seconds)) : 0;
    if (whole < 3600)
        return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, (whole % 3600) / 60, whole % 60);
}

// The common path for edits of the library: false means the operation threw and the error message
// is set. Callers do their follow-up work only on true, so a failed change leaves selection and
// playback as they were.
bool AudioViewModel::change(const std::function<void()>& operation)
{
    try {
        operation();
        return true;
    } catch (const std::exception& error) {
        setErrorMessage(Error::describe(error, "AudioViewModel"));
        return false;
    }
}

// Does nothing unless the item is the selected one. The player is stopped before the selection is
// cleared, so listeners to the selection find it already stopped.
void AudioViewModel::stopPlaybackOf(const QString& id)
{
    if (m_selectedID != id)
        return;
    m_playback->stopPlayback();
    setSelectedID(std::nullopt);
}

bool AudioViewModel::moveToTrash(const QString& itemID)
{
    // A copy: `itemID` may belong to an element of the library's list, which the move replaces.
    const QString id = itemID;
    if (!change([&] { m_library.setDeleted(id, true); }))
        return false;
    stopPlaybackOf(id);
    return true;
}

bool AudioViewModel::deletePermanently(const AudioItem& item)
{
    // A copy: `item` may be an element of the library's list, gone once the deletion is saved.
    const QString id = item.id;
    if (!change([&] { m_library.deletePermanently(item); }))
        return false;
    stopPlaybackOf(id);
    // Comes after the stop, so that zero is the last position written here for the deleted id.
    m_playback->savePlaybackPosition(id, 0.0, 0.0);
    return true;
}

bool AudioViewModel::restore(const QString& id)
{
    return change([&] { m_library.setDeleted(id, false); });
}

bool AudioViewModel::updateItem(const QString& id, const QString& title, const std::optional<QString>& groupID)
{
    // Checked before the library is touched, so a refused title also leaves the group unchanged.
    if (title.size() > PasteLimit::maxNameLength) {
        setErrorMessage(PasteLimit::refusal(PasteLimit::maxNameLength));
        return false;
    }
    return change([&] { m_library.updateItem(id, title, groupID); });
}

bool AudioViewModel::moveItem(const QString& id, const std::optional<QString>& groupID)
{
    return change([&] { m_library.moveItem(id, groupID); });
}

bool AudioViewModel::reorder(const QList<AudioItem>& items)
{
    return change([&] { m_library.reorder(items); });
}

bool AudioViewModel::emptyTrash()
{
    // Walks its own list, since each deletion changes the library's. The first failure ends the
    // loop; items deleted before it stay deleted.
    const QList<AudioItem> deleted = m_library.deletedItems();
    for (const AudioItem& item : deleted) {
        if (!deletePermanently(item))
            return false;
    }
    return true;
}

// The three flags change together under one signal, so a listener does not see a half-made state
// such as saving already off but recording still on.
void AudioViewModel::setRecordingState(bool recording, bool paused, bool saving)
{
    if (recording == m_isRecording && paused == m_isRecordingPaused && saving == m_isSaving)
        return;
    m_isRecording = recording;
    m_isRecordingPaused = paused;
    m_isSaving = saving;
    emit recordingStateChanged();
}

QFuture<void> AudioViewModel::startRecording(const std::optional<QString>& groupID)
{
    // A second start would leave the first capture live and its plaintext file behind.
    if (m_isStarting || m_isRecording || m_isSaving)
        return QtFuture::makeReadyFuture();
    m_isStarting = true;
    // Ties the permission answer to this start. If cancelRecording() runs while the question is
    // open, the number moves on and a late "granted" starts nothing.
    const int generation = ++m_startGeneration;
    setRecordingGroupID(groupID);
    return m_permission.requestAccess().then(this, [this, generation](bool granted) {
        // Returns without clearing m_isStarting, which may by now belong to a newer start.
        if (generation != m_startGeneration)
            return;
        m_isStarting = false;
        if (!granted) {
            setErrorMessage(tr("Allow Moravelle to use the microphone in your system's privacy settings."));
            return;
        }
        // Only after access is granted, so a refusal does not interrupt playback. It comes before
        // the recorder starts, so the player is not running into the capture.
        m_playback->stopPlayback();
        try {
            m_recorder.start(m_microphoneID);
        } catch (const std::exception& error) {
            setErrorMessage(Error::describe(error, "AudioRecorder"));
            return;
        }
        // Set only once start() has returned without throwing; a failed start leaves the state
        // idle and the meter off.
        setRecordingState(true, false, false);
        m_recordingTime = 0.0;
        emit recordingTimeChanged();
        const QLocale locale;
        setRecordingTitle(tr("Recording %1")
                              .arg(locale.toString(QDate::currentDate(), QLocale::ShortFormat) + u' '
                                   + locale.toString(QTime::currentTime(), QLocale::ShortFormat)));
        m_meter.start();
    });
}

void AudioViewModel::runLevelMeter()
{
    const double recorded = m_recorder.hasOutput() ? m_recorder.recordedDuration() : 0.0;
    // A duration that is not finite counts as zero. NaN would differ from itself on each tick and
    // signal a change every time.
    const double time = std::isfinite(recorded) ? recorded : 0.0;
    if (time != m_recordingTime) {
        m_recordingTime = time;
        emit recordingTimeChanged();
    }
    // A pause adds a flat low level in place of the microphone's, so the level display keeps
    // moving. Only the newest levelCount values are kept, the oldest going first.
    m_levels.append(m_isRecordingPaused ? 0.02 : m_recorder.currentLevel());
    while (m_levels.size() > levelCount)
        m_levels.removeFirst();
    emit levelsChanged();
}

void AudioViewModel::toggleRecordingPause()
{
    if (!m_isRecording)
        return;
    if (m_recorder.hasOutput()) {
        if (m_isRecordingPaused)
            m_recorder.resume();
        else
            m_recorder.pause();
    }
    setRecordingState(m_isRecording, !m_isRecordingPaused, m_isSaving);
}

QFuture<void> AudioViewModel::saveRecording()
{
    if (!m_isRecording || m_isSaving)
        return QtFuture::makeReadyFuture();
    m_meter.stop();
    // Saving is set before stop() is called, so a second save returns at the check above and a new
    // start is refused until the continuation clears the flags.
    setRecordingState(m_isRecording, m_isRecordingPaused, true);
    // Title and group are copied now, so edits made while the recorder is stopping do not reach
    // the item.
    const QString title = m_recordingTitle.trimmed();
    const std::optional<QString> groupID = m_recordingGroupID;
    return m_recorder.stop().then(this, [this, title, groupID](std::optional<AudioRecorder::Recording> recording) {
        if (!recording) {
            setErrorMessage(tr("The recording could not be saved."));
        } else {
            try {
                const AudioItem item
                    = m_library.addRecording(recording->data, title, groupID, recording->duration, false);
                setSelectedID(item.id);
            } catch (const SystemError& error) {
                // Named by its title: the vault's own file means nothing to the user.
                setErrorMessage(SystemError(QStringLiteral("save"), title.isEmpty() ? tr("New Recording") : title,
                                            error.errorNumber())
                                    .localizedDescription());
            } catch (const std::exception& error) {
                setErrorMessage(Error::describe(error, "AudioLibrary"));
            }
            // Reached after success and after either handled failure, so the plaintext does not
            // outlive the attempt to store it.
            secureWipe(recording->data);
        }
        setRecordingState(false, false, false);
    });
}

void AudioViewModel::cancelRecording()
{
    m_meter.stop();
    // A start still waiting for its answer is given up too.
    ++m_startGeneration;
    m_isStarting = false;
    m_recorder.cancel();
    // The saving flag is passed through unchanged: a save already under way clears it in its own
    // continuation.
    setRecordingState(false, false, m_isSaving);
}

QFuture<void> AudioViewModel::importFiles(const QStringList& paths, const std::optional<QString>& groupID)
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // Taken before the promise is moved into importNext(), which may finish it at once when there
    // are no paths.
    QFuture<void> future = done->future();
    if (!m_isImporting) {
        m_isImporting = true;
        emit isImportingChanged();
    }
    // Counts running calls, not files. With two overlapping imports the count is 2, and
    // isImporting turns off only when the second one ends.
    ++m_imports;
    importNext(std::move(done), paths, groupID);
    return future;
}

// Handles one file and then calls itself with the remaining paths, so items are added in the order
// given and each call holds one file's bytes at a time. A failed file does not stop those after
// it, and the last one added ends up selected.
void AudioViewModel::importNext(std::shared_ptr<QPromise<void>> done, QStringList paths, std::optional<QString> groupID)
{
    if (paths.isEmpty()) {
        if (--m_imports == 0) {
            m_isImporting = false;
            emit isImportingChanged();
        }
        done->finish();
        return;
    }
    const QString path = paths.takeFirst();
    // Reading and measuring a long recording would freeze the window.
    QtConcurrent::run(readAndMeasure, path).then(this, [this, done, paths, groupID, path](ReadFile read) mutable {
        if (read.data) {
            try {
                const AudioItem item
                    = m_library.addRecording(*read.data, importTitle(path), groupID, read.duration, false);
                setSelectedID(item.id);
            } catch (const SystemError& error) {
                // Named by the user's file: the vault's own file means nothing to them.
                setErrorMessage(SystemError(QStringLiteral("import"), QFileInfo(path).fileName(), error.errorNumber())
                                    .localizedDescription());
            } catch (const std::exception& error) {
                setErrorMessage(Error::describe(error, "AudioLibrary"));
            }
            secureWipe(*read.data);
        }
        importNext(std::move(done), std::move(paths), std::move(groupID));
    });
}

// Builds a single name component from a title: separators and null characters are replaced, then
// the base is shortened until base and extension fit the byte limit.
QString AudioViewModel::exportFileName(const QString& title, AudioType type)
{
    const QString extension = audioTypeExtension(type);
    const QString tail = extension.isEmpty() ? QString() : u'.' + extension;
    QString base = title;
    base.replace(u'/', u'_');
    base.replace(QChar(u'\0'), u'_');
    // A leading "-" would read as an option to whatever is handed the name.
    if (base.startsWith(u'-'))
        base[0] = u'_';
    // The extension is reserved first and never cut. With ".wav" 4 of the 255 bytes are taken,
    // which leaves 251 for the base.
    const qsizetype room = maxNameBytes - tail.toUtf8().size();
    // Removes from the end by character, measuring in bytes. A surrogate pair goes as a whole,
    // since half of one is not valid text.
    while (base.toUtf8().size() > room)
        base.chop(base.size() >= 2 && base.back().isLowSurrogate() ? 2 : 1);
    // Checked after replacing and shortening, either of which can change the base. A title of ".."
    // would otherwise give a name made of dots and the extension.
    if (base.isEmpty() || base == u"." || base == u"..")
        base = tr("Recording");
    return base + tail;
}

void AudioViewModel::prepareExport(const AudioItem& item)
{
    std::optional<QByteArray> data = m_library.audioData(item);
    // Without data the method ends before clearExport(), so an export prepared earlier stays in
    // place.
    if (!data)
        return;
    clearExport();
    // The type comes from the bytes themselves, not from the title, and must be known before the
    // name, which takes its extension from it.
    m_exportType = sniffAudioType(*data);
    m_exportName = exportFileName(item.title, m_exportType);
    // Last, so that the name and type are in place when the exporter opens for the file.
    m_exportFile = ExportFile { std::move(*data) };
    emit exportChanged();
}
