#include "services/audio/player/AudioPlayer.h"
#include "services/audio/player/SystemAudioOutput.h"

#include "support/AudioPlayerFakes.h"
#include "support/Completion.h"
#include "support/PulseAudioTestDaemon.h"

#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace audio_output_device_test {

// The real speakers module on a sound server whose only output is a null sink, which consumes
// samples at the pace of a real device.
TEST(AudioOutputDeviceTest, PlaysAToneOnANullSinkToItsEnd)
{
    PulseAudioTestDaemon daemon({ QStringLiteral("load-module module-null-sink sink_name=moravelle_test"),
                                  QStringLiteral("set-default-sink moravelle_test") });
    if (!daemon.started())
        GTEST_SKIP() << "no sound server for the test: " << daemon.failure().toStdString();
    qputenv("PULSE_SERVER", daemon.server().toUtf8());

    std::unique_ptr<AudioOutput> output = SystemAudioOutput::make();
    ASSERT_NE(output, nullptr) << "the audio devices module did not load";
    const AudioOutput::Format format = output->format();
    EXPECT_GT(format.sampleRate, 0);
    auto log = std::make_shared<FakeToneDecoder::Log>();
    AudioPlayer player(std::make_unique<FakeToneDecoder>(
                           0.6, AudioDecoder::Format { format.sampleRate, format.channels }, log),
                       std::move(output));
    player.setRate(1.5f);

    bool finished = false;
    QObject::connect(&player, &AudioPlayer::finishedPlaying, [&] { finished = true; });
    // What the device reports as played, seen while it plays.
    double latest = 0.0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (player.isPlaying())
            latest = std::max(latest, player.currentTime());
    });
    watch.start(10);
    ASSERT_TRUE(player.play());
    waitUntil(&player, &AudioPlayer::finishedPlaying, [&] { return finished; });

    // The end comes once the last samples were heard, not once they were handed to the device.
    EXPECT_GT(latest, 0.5);
    EXPECT_LE(latest, 0.6);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_EQ(log->tempo, 1.5);
    // The device pulled on the thread that plays, as the decoder requires.
    EXPECT_EQ(log->readingThreads, std::vector<Qt::HANDLE> { QThread::currentThreadId() });
}

} // namespace audio_output_device_test
