// A real capture: a PulseAudio daemon of the test's own, whose only microphone is a pipe fed a
// tone, recorded through the audio devices module as the program records.
#include "services/audio/recorder/AudioRecorder.h"
#include "services/audio/recorder/RecordingFolder.h"
#include "support/Completion.h"
#include "support/PulseAudioTestDaemon.h"
#include "vault/files/AudioDuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace AudioCaptureTests {

// Qt Multimedia keeps the sound server it first reached for the life of the process, so each test
// here must be the first to use it in its process, as under ctest, which runs every test alone.
bool firstToReachASoundServer()
{
    static bool reached = false;
    return !std::exchange(reached, true);
}

// The daemon's only microphone: a pipe the test writes samples into.
class TonePipe
{
public:
    TonePipe()
        : m_folder(QDir::homePath() + QStringLiteral("/tone-XXXXXX"))
    {
    }
    ~TonePipe()
    {
        if (m_fifo >= 0)
            ::close(m_fifo);
    }

    QString path() const { return m_folder.filePath(QStringLiteral("tone.fifo")); }
    QStringList modules() const
    {
        return { QStringLiteral("load-module module-pipe-source source_name=tone file=%1 format=float32le rate=44100 "
                                "channels=1")
                     .arg(path()),
                 QStringLiteral("set-default-source tone") };
    }

    // Held open, so that the source makes no silence while the test feeds nothing.
    bool open()
    {
        m_fifo = ::open(QFile::encodeName(path()).constData(), O_WRONLY | O_CLOEXEC);
        return m_fifo >= 0;
    }

    bool feed(const std::vector<float>& samples)
    {
        const auto* bytes = reinterpret_cast<const char*>(samples.data());
        size_t left = samples.size() * sizeof(float);
        while (left > 0) {
            const ssize_t count = ::write(m_fifo, bytes, left);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            bytes += count;
            left -= static_cast<size_t>(count);
        }
        return true;
    }

private:
    QTemporaryDir m_folder;
    int m_fifo = -1;
};

TEST(AudioCaptureTest, RecordsATonePipedIntoARealSoundServer)
{
    if (!firstToReachASoundServer())
        GTEST_SKIP() << "another test of this process reached a sound server first; run it alone";
    TonePipe pipe;
    PulseAudioTestDaemon daemon(pipe.modules());
    if (!daemon.started())
        GTEST_SKIP() << "no PulseAudio daemon could start: " << daemon.failure().toStdString();
    ASSERT_TRUE(pipe.open());
    qputenv("PULSE_SERVER", QFile::encodeName(daemon.server()));

    const QList<AudioRecorder::Microphone> microphones = AudioRecorder::availableMicrophones();
    ASSERT_FALSE(microphones.isEmpty());

    AudioRecorder recorder;
    recorder.start(std::nullopt);
    ASSERT_TRUE(recorder.hasOutput());

    // Two seconds of a tone, fed faster than real time: the recorded time is the frames received.
    constexpr qint64 frames = 2 * 44100;
    std::vector<float> tone(static_cast<size_t>(frames));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 44100));
    ASSERT_TRUE(pipe.feed(tone));
    while (recorder.recordedDuration() < 2.0 - 0.05)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_GT(recorder.currentLevel(), 0.5) << "a tone at -9 dB";

    const QFuture<std::optional<AudioRecorder::Recording>> stopped = recorder.stop();
    waitForFinished(stopped);
    const std::optional<AudioRecorder::Recording> recording = stopped.result();
    ASSERT_TRUE(recording);
    EXPECT_NEAR(recording->duration, 2.0, 0.05);
    EXPECT_NEAR(AudioDuration::measure(recording->data), recording->duration, 0.001);
    EXPECT_TRUE(QDir(RecordingFolder::path()).isEmpty());
}

// Where no sound server answers there is no microphone, and saying so is all that happens.
TEST(AudioCaptureTest, WithoutASoundServerThereIsNoMicrophone)
{
    if (!firstToReachASoundServer())
        GTEST_SKIP() << "another test of this process reached a sound server first; run it alone";
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(QDir::homePath()) + "/no-sound-server");
    EXPECT_TRUE(AudioRecorder::availableMicrophones().isEmpty());
    AudioRecorder recorder;
    try {
        recorder.start(std::nullopt);
        ADD_FAILURE() << "started without a microphone";
    } catch (const AudioRecorder::RecorderError& error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("No microphone is available."));
    }
    EXPECT_FALSE(recorder.hasOutput());
    EXPECT_TRUE(QDir(RecordingFolder::path()).isEmpty());
}

} // namespace AudioCaptureTests
