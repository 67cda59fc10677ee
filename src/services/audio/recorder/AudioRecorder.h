#pragma once

#include "common/Error.h"
#include "common/StaleGuard.h"
#include "services/audio/devices/AudioInput.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class M4AWriter;

// One voice recording at a time from a microphone into a temporary M4A file (AAC, 44.1 kHz, mono,
// 96 kbit/s) in the private recording folder; a stop hands back the file's bytes and the recorded
// duration and removes the file. The recorded time is the frames encoded, never a wall clock: it
// stands still while paused. Main thread.
//
// Calling order: `start`; any number of `currentLevel`, `recordedDuration`, `pause` and `resume`;
// then `stop` to keep the recording, or `cancel` to throw it away.
class AudioRecorder
{
public:
    using Microphone = AudioInput::Device;
    using InputFactory = std::function<std::unique_ptr<AudioInput>()>;

    class RecorderError : public Error
    {
    public:
        enum Code
        {
            noMicrophone,
        };
        explicit RecorderError(Code code)
            : Error("AudioRecorder.RecorderError", code)
        {
        }
        QString localizedDescription() const override;
    };

    struct Recording
    {
        QByteArray data;
        double duration = 0.0;
    };

    // The microphones of this computer, through the audio devices module; null without it.
    static std::unique_ptr<AudioInput> systemInput();

    explicit AudioRecorder(InputFactory inputs = systemInput);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Begins a recording with the microphone of that id, or with the default one when none is
    // given or the id matches no microphone any more. Does nothing while a recording is starting,
    // running or stopping. Throws RecorderError::noMicrophone when there is no microphone or it
    // cannot start, and the errors of creating the file unchanged; the recorder then stays idle.
    void start(const std::optional<QString>& microphoneID);

    // The input level of the last tenth of a second, between 0 (-50 dB and quieter) and 1 (0 dB);
    // 0 without a recording.
    double currentLevel() const;
    // The seconds recorded so far, paused time excluded; 0 without a recording.
    double recordedDuration() const;
    // True from a start until the recording is stopped or torn down.
    bool hasOutput() const { return m_input != nullptr; }
    bool isPaused() const { return m_paused; }
    void pause();
    void resume();

    // Ends the recording and hands back its bytes and duration once the microphone delivered its
    // last chunk; nothing when there is no recording, a stop already waits, the recording holds no
    // audio, its file could not be written or read, or it was cancelled meanwhile. The file is
    // removed in every case.
    QFuture<std::optional<Recording>> stop();
    // Throws the recording away: stops the capture, tears down and removes the file. A stop still
    // waiting then ends with nothing.
    void cancel();

    // Stops and forgets the capture and the file being written.
    void tearDown();
    // Deletes the temporary file, if any, and forgets it.
    void removeFile();
    // Resumes and clears a waiting stop; nothing when none waits.
    void completeStop();

    // The microphones there are, in the order the system lists them; no default entry is added.
    static QList<Microphone> availableMicrophones(const InputFactory& inputs = systemInput);
    // Those of this recorder's inputs, asked anew each time: devices come and go.
    QList<Microphone> microphones() const { return availableMicrophones(m_inputs); }

private:
    void take(const float* samples, qint64 frames);
    void stopCapture();

    InputFactory m_inputs;
    std::unique_ptr<AudioInput> m_input;
    std::unique_ptr<M4AWriter> m_writer;
    std::shared_ptr<QPromise<std::optional<Recording>>> m_finish;
    QString m_fileURL;
    int m_fd = -1;
    bool m_paused = false;
    bool m_captureStopped = false;
    // The squares of the last tenth of a second of samples, for the level.
    std::vector<float> m_recent;
    size_t m_recentNext = 0;
    size_t m_recentCount = 0;
    // A finish from an earlier capture must not end this one's stop.
    StaleGuard m_captures;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
