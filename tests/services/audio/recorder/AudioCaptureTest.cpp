// A real capture: a PulseAudio daemon of the test's own, whose only microphone is a pipe fed a
// tone, recorded through the audio devices module as the program records.
#include "services/audio/recorder/AudioRecorder.h"
#include "services/audio/recorder/RecordingFolder.h"
#include "support/Completion.h"
#include "vault/files/AudioDuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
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

// A user-mode daemon in a runtime folder under the test's home, listening on its own socket.
class PulseAudioDaemon
{
public:
    PulseAudioDaemon()
        : m_runtime(QDir::homePath() + QStringLiteral("/pulse-XXXXXX"))
    {
    }

    ~PulseAudioDaemon()
    {
        if (m_fifo >= 0)
            ::close(m_fifo);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(-1);
        }
    }

    // Empty when it runs; otherwise why it could not start.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty())
            return QStringLiteral("pulseaudio is not installed");
        if (!m_runtime.isValid())
            return QStringLiteral("no runtime folder");
        const QString folder = m_runtime.path();
        m_socket = folder + QStringLiteral("/native");
        m_fifoPath = folder + QStringLiteral("/tone.fifo");
        QFile script(folder + QStringLiteral("/daemon.pa"));
        if (!script.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the daemon's script");
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                    "load-module module-pipe-source source_name=tone file=%2 format=float32le "
                                    "rate=44100 channels=1\n"
                                    "set-default-source tone\n")
                         .arg(m_socket, m_fifoPath)
                         .toUtf8());
        script.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder);
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), folder);
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // Run as root (CI) it only warns that it is meant for users.
        m_daemon.start(program,
                       { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                         QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), script.fileName() });
        if (!m_daemon.waitForStarted(-1))
            return QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        // Ready once the pipe exists: the socket module is loaded before it.
        while (!QFile::exists(m_fifoPath)) {
            if (m_daemon.waitForFinished(50))
                return QStringLiteral("pulseaudio ended: ") + QString::fromLocal8Bit(m_daemon.readAll());
        }
        // Holding the pipe open keeps the source from making silence while the test feeds nothing.
        m_fifo = ::open(QFile::encodeName(m_fifoPath).constData(), O_WRONLY | O_CLOEXEC);
        if (m_fifo < 0)
            return QStringLiteral("cannot open the source's pipe");
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_socket));
        return {};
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
    QTemporaryDir m_runtime;
    QProcess m_daemon;
    QString m_socket;
    QString m_fifoPath;
    int m_fifo = -1;
};

TEST(AudioCaptureTest, RecordsATonePipedIntoARealSoundServer)
{
    if (!firstToReachASoundServer())
        GTEST_SKIP() << "another test of this process reached a sound server first; run it alone";
    PulseAudioDaemon daemon;
    if (const QString reason = daemon.start(); !reason.isEmpty())
        GTEST_SKIP() << "no PulseAudio daemon could start: " << reason.toStdString();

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
    ASSERT_TRUE(daemon.feed(tone));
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
