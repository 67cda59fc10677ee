#include "platform/settings/Settings.h"
#include "services/audio/media/AudioDecoder.h"
#include "services/audio/player/AudioPlayback.h"
#include "services/audio/player/AudioPlayer.h"
#include "services/audio/player/SystemAudioOutput.h"
#include "support/AudioTestSupport.h"
#include "support/Completion.h"
#include "support/EncodedAudio.h"
#include "support/PulseAudioTestDaemon.h"
#include "vault/files/AudioLibrary.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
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
// samples at the pace of a real device. One server for all the tests here: Qt Multimedia keeps the
// server it first reached for the life of the process.
class AudioOutputDeviceTest : public AudioTestSupport::VaultFolderTest
{
protected:
    static void SetUpTestSuite()
    {
        daemon = new PulseAudioTestDaemon({ QStringLiteral("load-module module-null-sink sink_name=moravelle_test"),
                                            QStringLiteral("set-default-sink moravelle_test") });
        if (daemon->started())
            qputenv("PULSE_SERVER", daemon->server().toUtf8());
    }

    static void TearDownTestSuite()
    {
        delete daemon;
        daemon = nullptr;
    }

    void SetUp() override
    {
        if (!daemon->started())
            GTEST_SKIP() << "no sound server for the test: " << daemon->failure().toStdString();
        VaultFolderTest::SetUp();
    }

    static inline PulseAudioTestDaemon* daemon = nullptr;
};

TEST_F(AudioOutputDeviceTest, PlaysAToneOnANullSinkToItsEnd)
{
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

// How a drag on the waveform reaches the player: every move is an event of its own, and the next
// one is queued while the last is handled. `before` runs ahead of the move it is given the index
// of. A move must never be handled inside another: the player would change under its own feet.
void drag(AudioPlayback& playback, const std::vector<double>& fractions,
          const std::function<void(size_t)>& before = nullptr)
{
    QEventLoop loop;
    bool moving = false;
    std::function<void(size_t)> post = [&](size_t index) {
        QMetaObject::invokeMethod(
            &playback,
            [&, index] {
                EXPECT_FALSE(moving) << "move " << index << " came while another was handled";
                index + 1 < fractions.size() ? post(index + 1) : loop.quit();
                moving = true;
                if (before)
                    before(index);
                playback.seek(fractions[index]);
                moving = false;
            },
            Qt::QueuedConnection);
    };
    post(0);
    loop.exec();
}

// Back and forth across the middle of the item, as a hand drags, ending at `end`.
std::vector<double> sweep(double end)
{
    std::vector<double> fractions;
    for (int i = 0; i < 160; ++i)
        fractions.push_back(0.45 + 0.3 * std::sin(i / 12.0));
    fractions.push_back(end);
    return fractions;
}

void waitForTime(AudioPlayback& playback, double seconds)
{
    waitUntil(&playback, &AudioPlayback::playbackTimeChanged, [&] { return playback.playbackTime() > seconds; });
}

TEST_F(AudioOutputDeviceTest, ADragOnTheWaveformMovesThePlayerWhateverItsState)
{
    enum class State
    {
        playing,
        paused,
        ended
    };
    struct Case
    {
        const char* name;
        EncodedAudio::Container container;
        double seconds;
        float rate;
        State state;
        bool speedChangesDuringTheDrag = false;
    };
    using EncodedAudio::Container;
    const Case cases[] = {
        { "FLAC of 7 s at 1x, playing", Container::Flac, 7.0, 1.0f, State::playing },
        { "M4A of 60 s at 2x, playing", Container::M4a, 60.0, 2.0f, State::playing },
        { "M4A of 60 s at 1x, paused", Container::M4a, 60.0, 1.0f, State::paused },
        { "FLAC of 1.5 s at 2x, played to its end", Container::Flac, 1.5, 2.0f, State::ended },
        { "FLAC of 7 s, the speed changed during the drag", Container::Flac, 7.0, 1.0f, State::playing, true },
    };
    QTemporaryDir settingsDir;
    Settings settings(settingsDir.filePath(QStringLiteral("test.conf")));
    AudioLibrary library;
    library.reload();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPlayback playback(
            library, settings, AudioPlayer::make, PlaybackClock::make(),
            [](const QByteArray&, int bars, const std::atomic_bool*) { return QList<double>(bars, 0.5); });
        const AudioItem item = library.addRecording(
            EncodedAudio::encode(c.container, EncodedAudio::tone(440, 22050), c.seconds, 22050, 1),
            QStringLiteral("Memo"), std::nullopt, 0.0, false);
        waitForFinished(playback.load(item));
        ASSERT_NE(playback.player(), nullptr);
        const double duration = playback.playbackDuration();
        playback.setRate(c.rate);
        playback.togglePlayback();
        ASSERT_TRUE(playback.isPlaying());
        waitForTime(playback, 0.2);
        if (c.state == State::paused)
            playback.togglePlayback();
        if (c.state == State::ended)
            waitUntil(&playback, &AudioPlayback::isPlayingChanged, [&] { return !playback.isPlaying(); });

        const std::vector<double> fractions = sweep(0.3);
        const float rates[] = { 1.5f, 2.0f, 1.0f };
        drag(playback, fractions, [&](size_t index) {
            if (c.speedChangesDuringTheDrag && index % 20 == 0)
                playback.setRate(rates[(index / 20) % 3]);
        });

        // The player stands where the drag let go, in the state it was in.
        const double target = 0.3 * duration;
        EXPECT_NEAR(playback.playbackTime(), target, 1e-6);
        EXPECT_EQ(playback.isPlaying(), c.state == State::playing);
        // And plays on from there.
        if (!playback.isPlaying())
            playback.togglePlayback();
        waitForTime(playback, target + 0.1);
        EXPECT_LT(playback.playbackTime(), target + 1.5) << "it played from elsewhere";
        EXPECT_TRUE(playback.isPlaying());
        playback.stopPlayback();
    }
}

} // namespace audio_output_device_test
