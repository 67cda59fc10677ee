#pragma once

#include "app/layout/listscreen/ListScreenModel.h"
#include "app/sidebar/SidebarSelection.h"
#include "services/audio/media/AudioType.h"
#include "services/audio/player/AudioPlayback.h"
#include "services/audio/recorder/AudioRecorder.h"
#include "vault/files/AudioItem.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class AudioLibrary;
class MicrophonePermission;
class Settings;

// The model behind the audio screen: the list's sections, the selection, a recording in progress,
// import and export, and the one error channel the screen shows. Playing is the AudioPlayback's
// work and recording the AudioRecorder's; this model only sequences them. Main thread only.
//
// Every list change goes through the library, which writes the list files before it shows the
// change; when a write fails the library shows what disk holds and this model reports the
// library's message in `errorMessage`, so no change that did not reach disk looks done.
class AudioViewModel : public ListScreenModel
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingStateChanged)
    Q_PROPERTY(bool isRecordingPaused READ isRecordingPaused NOTIFY recordingStateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY recordingStateChanged)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)

public:
    struct Section
    {
        // A group's id, "ungrouped", or "all" for the one section of a filtered selection.
        QString id;
        QString title;
        QList<AudioItem> items;
    };

    // Decrypted audio waiting for the screen's file exporter.
    struct ExportFile
    {
        QByteArray data;
    };

    static constexpr int levelCount = 40;
    static inline const QString microphoneKey = QStringLiteral("audio.microphoneID");

    // `playback` defaults to one on the system's speakers; `inputs` are the recorder's microphones.
    AudioViewModel(AudioLibrary& library, Settings& settings, std::unique_ptr<AudioPlayback> playback = nullptr,
                   AudioRecorder::InputFactory inputs = AudioRecorder::systemInput,
                   MicrophonePermission* permission = nullptr, QObject* parent = nullptr);
    ~AudioViewModel() override;

    AudioLibrary& library() const { return m_library; }
    AudioPlayback& playback() const { return *m_playback; }
    AudioRecorder& recorder() { return m_recorder; }

    const std::optional<QString>& selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString>& id);
    bool isImporterPresented() const { return m_isImporterPresented; }
    void setImporterPresented(bool presented);
    const std::optional<AudioItem>& editingItem() const { return m_editingItem; }
    void setEditingItem(const std::optional<AudioItem>& item);
    const std::optional<ExportFile>& exportFile() const { return m_exportFile; }
    const QString& exportName() const { return m_exportName; }
    AudioType exportType() const { return m_exportType; }
    // The exporter is done with the file: its plaintext is wiped and dropped.
    void clearExport();

    bool isRecording() const { return m_isRecording; }
    bool isRecordingPaused() const { return m_isRecordingPaused; }
    bool isSaving() const { return m_isSaving; }
    // From a start until the permission and the recorder have answered.
    bool isStarting() const { return m_isStarting; }
    double recordingTime() const { return m_recordingTime; }
    const QList<double>& levels() const { return m_levels; }
    const QString& recordingTitle() const { return m_recordingTitle; }
    // A title longer than PasteLimit::maxNameLength is refused with the name field's message, as
    // updateItem() refuses one.
    void setRecordingTitle(const QString& title);
    const std::optional<QString>& recordingGroupID() const { return m_recordingGroupID; }
    void setRecordingGroupID(const std::optional<QString>& id);
    const std::optional<QString>& microphoneID() const { return m_microphoneID; }
    // Also stored under `microphoneKey`; none removes the key.
    void setMicrophoneID(const std::optional<QString>& id);
    bool isImporting() const { return m_isImporting; }

    QList<Section> sections(const SidebarSelection& selection) const;
    std::optional<QString> groupName(const AudioItem& item) const;
    static QString formatDuration(double seconds);

    // List changes; each returns whether it reached disk and otherwise sets `errorMessage`.
    bool moveToTrash(const QString& id);
    bool deletePermanently(const AudioItem& item);
    bool restore(const QString& id);
    bool updateItem(const QString& id, const QString& title, const std::optional<QString>& groupID);
    bool moveItem(const QString& id, const std::optional<QString>& groupID);
    bool reorder(const QList<AudioItem>& items);
    bool emptyTrash();

    // Does nothing while a start, a recording or a save is under way. The future ends once the
    // recording runs or the start was given up.
    QFuture<void> startRecording(const std::optional<QString>& groupID);
    void toggleRecordingPause();
    // The future ends once the recording is stored or given up.
    QFuture<void> saveRecording();
    void cancelRecording();
    // One tick of the recording clock and level meter; the meter's timer calls it every 0.1 s.
    void runLevelMeter();

    // Reads and measures each file on a worker and stores it, in the given order; the last one
    // stored is selected and the last failure is shown. The future ends after the last file.
    QFuture<void> importFiles(const QStringList& paths, const std::optional<QString>& groupID);
    // Decrypts the item for the exporter; nothing when it cannot be read.
    void prepareExport(const AudioItem& item);
    // "<title>.<extension>", made usable as a file name of at most 255 bytes.
    static QString exportFileName(const QString& title, AudioType type);

signals:
    void isImporterPresentedChanged();
    void editingItemChanged();
    void exportChanged();
    void recordingStateChanged();
    void recordingTimeChanged();
    void levelsChanged();
    void recordingTitleChanged();
    void recordingGroupIDChanged();
    void microphoneIDChanged();
    void isImportingChanged();

private:
    void setRecordingState(bool recording, bool paused, bool saving);
    // Runs a list change; false with `errorMessage` set when it failed.
    bool change(const std::function<void()>& operation);
    void importNext(std::shared_ptr<QPromise<void>> done, QStringList paths, std::optional<QString> groupID);
    void stopPlaybackOf(const QString& id);

    AudioLibrary& m_library;
    Settings& m_settings;
    std::unique_ptr<AudioPlayback> m_playback;
    AudioRecorder m_recorder;
    MicrophonePermission& m_permission;

    std::optional<QString> m_selectedID;
    bool m_isImporterPresented = false;
    std::optional<AudioItem> m_editingItem;
    std::optional<ExportFile> m_exportFile;
    QString m_exportName;
    AudioType m_exportType = AudioType::Mpeg4Audio;
    bool m_isRecording = false;
    bool m_isRecordingPaused = false;
    bool m_isSaving = false;
    bool m_isStarting = false;
    double m_recordingTime = 0.0;
    QList<double> m_levels = QList<double>(levelCount, 0.05);
    QString m_recordingTitle;
    std::optional<QString> m_recordingGroupID;
    std::optional<QString> m_microphoneID;
    bool m_isImporting = false;
    int m_imports = 0;
    // Tells a start's late permission answer from one that a cancel gave up.
    int m_startGeneration = 0;
    QTimer m_meter;
};
