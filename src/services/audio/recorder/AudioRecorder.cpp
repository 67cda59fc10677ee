/*
 * Runs a recording from the microphone callback to the finished bytes. `start` opens the file, the
 * writer and the input, in that order, and `take` then feeds each chunk to the level ring and the
 * writer. `stop` only asks the input to end and returns a future; `completeStop`, run by the
 * input's stop callback, closes the writer, reads the file back and fulfils the future. `m_input`,
 * `m_finish` and `m_fileURL` together tell whether the recorder is idle, so each way out has to
 * clear them before the next start is accepted.
 */
#include "services/audio/recorder/AudioRecorder.h"

#include "common/LazyModule.h"
#include "services/audio/devices/AudioInputModule.h"
#include "services/audio/recorder/M4AWriter.h"
#include "services/audio/recorder/RecordingFolder.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace AudioRecorderFile {

// The whole file behind `fd`; empty when it cannot be read.
QByteArray readAll(int fd)
{
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0)
        return {};
    QByteArray data(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        // `pread` takes its own offset, so it does not matter where the writer left the file
        // position.
        const ssize_t count = ::pread(fd, data.data() + done, static_cast<size_t>(data.size() - done), done);
        if (count < 0 && errno == EINTR)
            continue;
        // An error, or a file that ends before the size `fstat` gave, yields nothing rather than a
        // partly filled buffer.
        if (count <= 0)
            return {};
        done += count;
    }
    return data;
}

// A tenth of a second at the input's rate.
constexpr size_t levelWindow = AudioInput::sampleRate / 10;

} // namespace AudioRecorderFile

QString AudioRecorder::RecorderError::localizedDescription() const
{
    return QStringLiteral("No microphone is available.");
}

std::unique_ptr<AudioInput> AudioRecorder::systemInput()
{
    static LazyModule module(QStringLiteral(MORAVELLE_AUDIO_DEVICES_MODULE));
    static auto* const create = module.entry<decltype(moravelle_audio_input_create)>("moravelle_audio_input_create");
    return std::unique_ptr<AudioInput>(create ? create() : nullptr);
}

AudioRecorder::AudioRecorder(InputFactory inputs)
    : m_inputs(std::move(inputs))
    , m_recent(AudioRecorderFile::levelWindow)
{
}

AudioRecorder::~AudioRecorder()
{
    // A stop still waiting gets no value: its promise goes with the recorder, and QPromise then
    // cancels the future.
    tearDown();
    removeFile();
}

void AudioRecorder::start(const std::optional<QString>& microphoneID)
{
    // One recording at a time: a second one would leave the first capture live and its file behind.
    if (m_input || m_finish || !m_fileURL.isEmpty())
        return;

    std::unique_ptr<AudioInput> input = m_inputs ? m_inputs() : nullptr;
    if (!input)
        throw RecorderError(RecorderError::noMicrophone);
    std::optional<Microphone> device;
    if (microphoneID) {
        const QList<Microphone> devices = input->devices();
        const auto found = std::find_if(devices.begin(), devices.end(),
                                        [&](const Microphone& candidate) { return candidate.id == *microphoneID; });
        if (found != devices.end())
            device = *found;
    }
    if (!device)
        device = input->defaultDevice();
    if (!device)
        throw RecorderError(RecorderError::noMicrophone);

    const RecordingFolder::File file = RecordingFolder::create();
    m_fileURL = file.path;
    m_fd = file.fd;
    try {
        // If the encoder cannot start, the file already exists and is open, so it is removed
        // before the error goes on.
        m_writer = std::make_unique<M4AWriter>(m_fd);
    } catch (...) {
        removeFile();
        throw;
    }
    m_paused = false;
    m_captureStopped = false;
    m_recentNext = 0;
    m_recentCount = 0;
    m_captures.next();
    // The writer and the counters are set up first, so a chunk delivered while the input is still
    // starting is recorded. `m_input` is set only after success; on failure the writer goes before
    // the descriptor it writes into is closed.
    if (!input->start(device->id, [this](const float* samples, qint64 frames) { take(samples, frames); })) {
        m_writer.reset();
        removeFile();
        throw RecorderError(RecorderError::noMicrophone);
    }
    m_input = std::move(input);
}

void AudioRecorder::take(const float* samples, qint64 frames)
{
    // Paused is paused, even for a chunk the device had buffered before.
    if (m_paused || !m_writer || frames <= 0)
        return;
    for (qint64 i = 0; i < frames; ++i) {
        m_recent[m_recentNext] = samples[i] * samples[i];
        m_recentNext = (m_recentNext + 1) % m_recent.size();
    }
    // A chunk longer than the ring overwrites itself and leaves its last samples, so the count
    // stops at the ring's size.
    m_recentCount = std::min(m_recent.size(), m_recentCount + static_cast<size_t>(frames));
    // The result can be ignored here: the writer remembers a failure, and its `finish` then
    // returns false.
    m_writer->write(samples, frames);
}

// Takes the root mean square of the ring in decibels and maps -50..0 dB to 0..1: an RMS of 0.1 is
// -20 dB and gives 0.6. Silence gives minus infinity, which is clamped to 0; the last check
// catches NaN. While paused the ring is unchanged, so the level stands still.
double AudioRecorder::currentLevel() const
{
    if (!m_input || m_recentCount == 0)
        return 0.0;
    double sum = 0.0;
    // Walks back from the newest sample: with `m_recentNext` at 2 it reads slots 1 and 0, then the
    // last one. Adding the size keeps the unsigned index from wrapping below zero.
    for (size_t i = 0; i < m_recentCount; ++i)
        sum += m_recent[(m_recentNext + m_recent.size() - 1 - i) % m_recent.size()];
    const double decibels = 20.0 * std::log10(std::sqrt(sum / static_cast<double>(m_recentCount)));
    const double level = std::max(std::min((decibels + 50.0) / 50.0, 1.0), 0.0);
    return std::isfinite(level) ? level : 0.0;
}

double AudioRecorder::recordedDuration() const
{
    const double seconds = m_writer ? m_writer->seconds() : 0.0;
    return std::isfinite(seconds) ? seconds : 0.0;
}

void AudioRecorder::pause()
{
    if (!m_input || m_paused)
        return;
    m_input->suspend();
    m_paused = true;
}

void AudioRecorder::resume()
{
    if (!m_input || !m_paused)
        return;
    m_input->resume();
    m_paused = false;
}

void AudioRecorder::stopCapture()
{
    // A cancel during a waiting stop comes here a second time; the flag keeps the input from being
    // stopped twice.
    if (!m_input || std::exchange(m_captureStopped, true))
        return;
    // The weak pointer expires with the recorder, so it is tested before any member is touched.
    m_input->stop([alive = std::weak_ptr<bool>(m_alive), this, capture = m_captures.current()] {
        if (alive.lock() && m_captures.isCurrent(capture))
            completeStop();
    });
}

QFuture<std::optional<AudioRecorder::Recording>> AudioRecorder::stop()
{
    if (!m_input || m_fileURL.isEmpty() || m_finish)
        return QtFuture::makeReadyFuture(std::optional<Recording>());
    // The promise and its future exist before the capture is stopped, because a callback that runs
    // at once clears `m_finish`.
    m_finish = std::make_shared<QPromise<std::optional<Recording>>>();
    m_finish->start();
    QFuture<std::optional<Recording>> future = m_finish->future();
    stopCapture();
    return future;
}

void AudioRecorder::completeStop()
{
    if (!m_finish)
        return;
    // Taken out of the member first: once the promise is finished below, the recorder is idle and
    // a handler may start the next recording.
    const auto finish = std::exchange(m_finish, nullptr);
    // A cancel has taken the writer: nothing is left to finish.
    const bool complete = m_writer && m_writer->framesWritten() > 0 && m_writer->finish();
    // Read before `tearDown` destroys the writer, after which it would be 0.
    const double duration = recordedDuration();
    tearDown();
    std::optional<Recording> result;
    if (complete) {
        QByteArray data = AudioRecorderFile::readAll(m_fd);
        if (!data.isEmpty())
            result = Recording { std::move(data), duration };
    }
    removeFile();
    finish->addResult(std::move(result));
    finish->finish();
}

void AudioRecorder::cancel()
{
    // A waiting promise stays in `m_finish`, so `start` is refused until `completeStop` has ended
    // it.
    stopCapture();
    tearDown();
    removeFile();
}

void AudioRecorder::tearDown()
{
    m_input.reset();
    m_writer.reset();
    m_paused = false;
    m_recentCount = 0;
}

// Can be called repeatedly: the descriptor and the path are both reset, and the empty path is part
// of what lets `start` run again.
void AudioRecorder::removeFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fileURL.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_fileURL).constData());
    RecordingFolder::release(m_fileURL);
    m_fileURL.clear();
}

QList<AudioRecorder::Microphone> AudioRecorder::availableMicrophones(const InputFactory& inputs)
{
    const std::unique_ptr<AudioInput> input = inputs ? inputs() : nullptr;
    return input ? input->devices() : QList<Microphone>();
}
