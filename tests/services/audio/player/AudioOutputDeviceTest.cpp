#include "services/audio/media/AudioDecoder.h"
#include "services/audio/player/AudioPlayer.h"
#include "services/audio/player/SystemAudioOutput.h"
#include "support/Completion.h"
#include "support/EncodedAudio.h"
#include "support/PulseAudioTestDaemon.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace audio_output_device_test {

// The real decoder, noting the threads it is read on: one at a time, the player's own.
class ThreadNotingDecoder final : public AudioDecoder
{
public:
    explicit ThreadNotingDecoder(std::unique_ptr<AudioDecoder> decoder)
        : m_decoder(std::move(decoder))
    {
    }

    Format format() const override { return m_decoder->format(); }
    double duration() const override { return m_decoder->duration(); }
    double position() const override { return m_decoder->position(); }
    qint64 read(float* samples, qint64 frames) override
    {
        if (readingThreads.empty() || readingThreads.back() != QThread::currentThreadId())
            readingThreads.push_back(QThread::currentThreadId());
        return m_decoder->read(samples, frames);
    }
    bool seek(double seconds) override { return m_decoder->seek(seconds); }
    void setTempo(double tempo) override { m_decoder->setTempo(tempo); }

    std::vector<Qt::HANDLE> readingThreads;

private:
    std::unique_ptr<AudioDecoder> m_decoder;
};

// The real speakers module on a sound server whose only output is a null sink, which consumes
// samples at the pace of a real device.
TEST(AudioOutputDeviceTest, PlaysAToneOnANullSinkToItsEnd)
{
    PulseAudioTestDaemon daemon({ QStringLiteral("load-module module-null-sink sink_name=moravelle_test"),
                                  QStringLiteral("set-default-sink moravelle_test") });
    if (!daemon.started())
        GTEST_SKIP() << "no sound server for the test: " << daemon.failure().toStdString();
    qputenv("PULSE_SERVER", daemon.server().toUtf8());

    // The device alone: its end comes once all the source gave has been played, not merely handed over.
    std::unique_ptr<AudioOutput> output = SystemAudioOutput::make();
    ASSERT_NE(output, nullptr) << "the audio devices module did not load";
    const AudioOutput::Format format = output->format();
    ASSERT_GT(format.sampleRate, 0);
    const qint64 toneFrames = format.sampleRate / 5;
    qint64 given = 0;
    std::optional<qint64> playedAtEnd;
    QEventLoop loop;
    ASSERT_TRUE(output->start(
        [&](float* samples, qint64 frames) {
            const qint64 count = std::min(frames, toneFrames - given);
            std::fill_n(samples, count * format.channels, 0.25f);
            given += count;
            return count;
        },
        [&] {
            playedAtEnd = output->framesPlayed();
            loop.quit();
        }));
    // The end is never reported from within a call, so it comes once the loop runs.
    loop.exec();
    EXPECT_EQ(playedAtEnd, toneFrames);

    // A player on it, decoding a WAV file of 0.6 seconds, at a faster rate, to the finish notification.
    const QByteArray wav
        = EncodedAudio::encode(EncodedAudio::Container::Wav, EncodedAudio::tone(440, 44100), 0.6, 44100, 1);
    std::unique_ptr<AudioDecoder> opened
        = AudioDecoder::open(wav, AudioDecoder::Format { format.sampleRate, format.channels });
    ASSERT_NE(opened, nullptr);
    auto decoder = std::make_unique<ThreadNotingDecoder>(std::move(opened));
    ThreadNotingDecoder* noted = decoder.get();
    AudioPlayer player(std::move(decoder), std::move(output));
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

    EXPECT_GT(latest, 0.0) << "the played time never moved";
    EXPECT_LE(latest, 0.6);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 0.0);
    // The device pulled on the thread that plays, as the decoder requires.
    EXPECT_EQ(noted->readingThreads, std::vector<Qt::HANDLE> { QThread::currentThreadId() });
}

} // namespace audio_output_device_test
