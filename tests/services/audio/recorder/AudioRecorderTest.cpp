/*
 * Runs AudioRecorder on fake microphones, where the test decides when samples arrive and when a
 * capture reports its end. Stopping is asynchronous: stop() returns a future that completes once
 * the capture finishes, so tests call finish() before they read the result. Many tests also look
 * into the recording folder, because a recording lives there as a file from its start and must be
 * gone after a stop, a cancel or the end of the recorder.
 */
#include "services/audio/recorder/AudioRecorder.h"

#include "services/audio/recorder/RecordingFolder.h"
#include "support/Completion.h"
#include "support/FakeAudioInput.h"
#include "vault/files/AudioDuration.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace AudioRecorderTests {

using Microphones = FakeAudioInput::Microphones;
using Recording = std::optional<AudioRecorder::Recording>;

// Hidden and system entries are listed too, so a leftover of any kind shows up.
QStringList recordingFiles()
{
    return QDir(RecordingFolder::path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Gives the permission bits of the path itself, since lstat does not follow a symbolic link. A
// failed call gives 0, which matches neither of the modes expected below.
mode_t mode(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class AudioRecorderTest : public ::testing::Test
{
protected:
    // Clears the folder so that files left by an earlier run cannot upset the counts.
    void SetUp() override { QDir(RecordingFolder::path()).removeRecursively(); }

    std::shared_ptr<Microphones> microphones = std::make_shared<Microphones>();
    // Declared after the microphones, which its factory takes when it is built.
    AudioRecorder recorder { FakeAudioInput::factory(microphones) };
};

// Decibels of the last tenth of a second and the level they give; a louder half second before
// shows that only the last tenth counts.
TEST_F(AudioRecorderTest, LevelFollowsTheLastTenthOfASecond)
{
    EXPECT_EQ(recorder.currentLevel(), 0.0);
    const struct
    {
        double decibels;
        double level;
    } cases[] = { { -60, 0.0 }, { -50, 0.0 }, { -25, 0.5 }, { 0, 1.0 }, { 3, 1.0 } };
    recorder.start(std::nullopt);
    for (const auto& c : cases) {
        microphones->deliver(22050, 1.0f);
        // Turns decibels into an amplitude: -25 dB is 10^(-25/20), about 0.056, and 3 dB is about
        // 1.41, beyond full scale.
        microphones->deliver(AudioInput::sampleRate / 10, static_cast<float>(std::pow(10.0, c.decibels / 20.0)));
        EXPECT_NEAR(recorder.currentLevel(), c.level, 1e-6) << c.decibels << " dB";
    }
    // Zero samples have no finite decibel value, yet the level must come out as plain 0.
    microphones->deliver(AudioInput::sampleRate / 10, 0.0f);
    EXPECT_EQ(recorder.currentLevel(), 0.0) << "silence";
    recorder.cancel();
}

// What arrives while paused, even from the device's buffer, is neither recorded nor timed.
TEST_F(AudioRecorderTest, PausedTimeIsLeftOutOfTheRecording)
{
    recorder.start(std::nullopt);
    microphones->deliver(44100);
    recorder.pause();
    EXPECT_TRUE(microphones->suspended);
    // Delivered although the device is suspended, as a buffer still draining would do. The
    // duration stays at 44100 frames, 1.0 s, and the next 22050 after the resume make it 1.5.
    microphones->deliver(22050);
    EXPECT_DOUBLE_EQ(recorder.recordedDuration(), 1.0);
    recorder.resume();
    EXPECT_FALSE(microphones->suspended);
    microphones->deliver(22050);
    EXPECT_DOUBLE_EQ(recorder.recordedDuration(), 1.5);

    // A paused recording can be stopped without resuming it first.
    recorder.pause();
    const QFuture<Recording> stopped = recorder.stop();
    EXPECT_FALSE(stopped.isFinished()) << "the stop waits for the last chunk";
    microphones->finish();
    ASSERT_TRUE(stopped.isFinished());
    const Recording recording = stopped.result();
    ASSERT_TRUE(recording);
    EXPECT_DOUBLE_EQ(recording->duration, 1.5);
    // An MP4 file opens with a four-byte box size followed by the box type "ftyp".
    EXPECT_EQ(recording->data.mid(4, 4), "ftyp");
    EXPECT_NEAR(AudioDuration::measure(recording->data), 1.5, 0.03);
    EXPECT_TRUE(recordingFiles().isEmpty());
    EXPECT_FALSE(recorder.hasOutput());
}

TEST_F(AudioRecorderTest, StartsWithTheChosenMicrophoneOrElseTheDefault)
{
    const struct
    {
        std::optional<QString> chosen;
        QString used;
    } cases[] = {
        { std::nullopt, QStringLiteral("built-in") },
        { QStringLiteral("usb"), QStringLiteral("usb") },
        { QStringLiteral("unplugged"), QStringLiteral("built-in") },
    };
    for (const auto& c : cases) {
        recorder.start(c.chosen);
        EXPECT_EQ(microphones->startedID, c.used) << c.chosen.value_or(QStringLiteral("(none)")).toStdString();
        EXPECT_TRUE(recorder.hasOutput());
        // Makes the recorder idle again; a start during a recording does nothing, so the next case
        // would otherwise see the old microphone.
        recorder.cancel();
    }
    EXPECT_EQ(AudioRecorder::availableMicrophones(FakeAudioInput::factory(microphones)), microphones->devices);
}

TEST_F(AudioRecorderTest, WithoutAUsableMicrophoneStartThrowsAndStaysIdle)
{
    const struct
    {
        const char* name;
        std::function<void(Microphones&)> setUp;
    } cases[] = {
        { "no microphones",
          [](Microphones& m) {
              m.devices.clear();
              m.defaultDevice.reset();
          } },
        { "a stale id and no default", [](Microphones& m) { m.defaultDevice.reset(); } },
        { "the device does not start", [](Microphones& m) { m.refuseStart = true; } },
    };
    for (const auto& c : cases) {
        // Fresh microphones for each case, so one way of failing does not carry over into the
        // next.
        auto broken = std::make_shared<Microphones>();
        c.setUp(*broken);
        AudioRecorder failing(FakeAudioInput::factory(broken));
        try {
            // No device has this id, so the start depends on the default one. The first two cases
            // have none, and in the third the device refuses to start.
            failing.start(QStringLiteral("unplugged"));
            ADD_FAILURE() << c.name << ": no error";
        } catch (const AudioRecorder::RecorderError& error) {
            EXPECT_EQ(error.code(), AudioRecorder::RecorderError::noMicrophone) << c.name;
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("No microphone is available.")) << c.name;
        }
        EXPECT_FALSE(failing.hasOutput()) << c.name;
        EXPECT_FALSE(broken->running) << c.name;
        EXPECT_TRUE(recordingFiles().isEmpty()) << c.name;
    }
    // A factory that yields no input at all must end in the same error and an empty list, not in a
    // null dereference.
    AudioRecorder noModule([] { return std::unique_ptr<AudioInput>(); });
    EXPECT_THROW(noModule.start(std::nullopt), AudioRecorder::RecorderError);
    EXPECT_TRUE(AudioRecorder::availableMicrophones([] { return std::unique_ptr<AudioInput>(); }).isEmpty());
}

TEST_F(AudioRecorderTest, StopGivesNothingWithoutARecordingOrWithoutAudio)
{
    const QFuture<Recording> idle = recorder.stop();
    ASSERT_TRUE(idle.isFinished());
    EXPECT_FALSE(idle.result());

    recorder.start(std::nullopt);
    // The file exists as soon as recording starts, before a single sample has arrived, so a stop
    // without audio has something to remove.
    ASSERT_EQ(recordingFiles().size(), 1);
    const QFuture<Recording> empty = recorder.stop();
    microphones->finish();
    ASSERT_TRUE(empty.isFinished());
    EXPECT_FALSE(empty.result());
    EXPECT_TRUE(recordingFiles().isEmpty());
    EXPECT_FALSE(recorder.hasOutput());
}

// A cancel leaves nothing behind; the finish of its capture, however late, ends only a stop that
// still waits, with nothing, and touches no later recording.
TEST_F(AudioRecorderTest, CancelLeavesNothingAndALateFinishResumesNothing)
{
    recorder.start(std::nullopt);
    microphones->deliver(4410);
    recorder.cancel();
    EXPECT_FALSE(recorder.hasOutput());
    EXPECT_FALSE(microphones->running);
    EXPECT_TRUE(recordingFiles().isEmpty());
    // With no stop waiting, the finish of a cancelled capture has nothing to complete.
    microphones->finish();
    EXPECT_FALSE(recorder.hasOutput());

    recorder.start(std::nullopt);
    microphones->deliver(4410);
    const QFuture<Recording> saving = recorder.stop();
    // Takes the callback out before the cancel, so that the test can call it afterwards as a
    // finish that was already on its way.
    auto lateFinish = std::exchange(microphones->finished, nullptr);
    recorder.cancel();
    EXPECT_TRUE(recordingFiles().isEmpty());
    lateFinish();
    ASSERT_TRUE(saving.isFinished());
    EXPECT_FALSE(saving.result());

    // A finish of an earlier capture that arrives during a later stop leaves that stop waiting.
    recorder.start(std::nullopt);
    microphones->deliver(4410);
    recorder.cancel();
    // Keeps the cancelled capture's callback to call during the next recording's stop, which must
    // go on waiting for its own finish.
    auto stale = std::exchange(microphones->finished, nullptr);
    recorder.start(std::nullopt);
    microphones->deliver(4410);
    const QFuture<Recording> later = recorder.stop();
    stale();
    EXPECT_FALSE(later.isFinished());
    microphones->finish();
    ASSERT_TRUE(later.isFinished());
    ASSERT_TRUE(later.result());
    // 4410 frames at 44100 per second are 0.1 s, so only the last recording's samples count.
    EXPECT_DOUBLE_EQ(later.result()->duration, 0.1);
}

TEST_F(AudioRecorderTest, ASecondStartWhileRecordingOrStoppingDoesNothing)
{
    recorder.start(std::nullopt);
    const QStringList first = recordingFiles();
    recorder.start(QStringLiteral("usb"));
    EXPECT_EQ(microphones->starts, 1);
    EXPECT_EQ(microphones->startedID, QStringLiteral("built-in"));
    EXPECT_EQ(recordingFiles(), first);

    microphones->deliver(4410);
    const QFuture<Recording> stopped = recorder.stop();
    // The stop still waits for its finish here, so the recorder is not yet free and the start is
    // ignored. Once finish() has run, the start below counts as the second.
    recorder.start(std::nullopt);
    EXPECT_EQ(microphones->starts, 1);
    EXPECT_EQ(recordingFiles(), first);
    microphones->finish();
    ASSERT_TRUE(stopped.isFinished());
    ASSERT_TRUE(stopped.result());

    recorder.start(std::nullopt);
    EXPECT_EQ(microphones->starts, 2);
    recorder.cancel();
}

TEST_F(AudioRecorderTest, TheRecordingFileIsPrivateAndGoneWithTheRecorder)
{
    {
        // The inner scope destroys the recorder while it is still recording, with neither stop nor
        // cancel, so its destructor has to remove the file.
        AudioRecorder running(FakeAudioInput::factory(microphones));
        running.start(std::nullopt);
        const QStringList files = recordingFiles();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files.first().endsWith(QLatin1String(".m4a")));
        // Only the owner may read or write the recording, and only the owner may enter its folder.
        EXPECT_EQ(mode(RecordingFolder::path() + u'/' + files.first()), 0600);
        EXPECT_EQ(mode(RecordingFolder::path()), 0700);
    }
    EXPECT_TRUE(recordingFiles().isEmpty());
}

} // namespace AudioRecorderTests
