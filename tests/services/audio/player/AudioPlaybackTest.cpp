/*
 * Drives AudioPlayback over a fake decoder, device and clock, so that sound is heard when a test
 * calls listen() rather than as real time passes. Recordings are short byte strings kept in an
 * AudioLibrary; the player factory in SetUp reads the length of the tone back out of them. The
 * tests and the fakes share the state objects for device, decoder and clock, which lets a test
 * count starts and seeks or take the device away in the middle. Waveforms come from a replaceable
 * function that can run while the test goes on, so a test must set it before it loads an item.
 */
#include "services/audio/player/AudioPlayback.h"

#include "platform/settings/Settings.h"
#include "support/AudioPlayerFakes.h"
#include "support/AudioTestSupport.h"
#include "support/Completion.h"
#include "vault/files/AudioLibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace audio_playback_test {

using AudioTestSupport::VaultFolderTest;

// Both the fake device and the fake decoder are given this format, so they agree on rate and
// channels.
constexpr AudioOutput::Format testFormat { 8000, 1 };

// Bytes the fake player factory plays as a tone of that many seconds; anything else is unplayable.
QByteArray tone(double seconds)
{
    // tone(120) gives "tone:120". QByteArray::number keeps six significant digits, so a length
    // that needs more would come back rounded.
    return "tone:" + QByteArray::number(seconds);
}

// The factory and waveform lambdas capture the fixture, so the playback must not outlive the
// members they use. It is therefore declared last and also reset first in TearDown.
class AudioPlaybackTest : public VaultFolderTest
{
protected:
    void SetUp() override
    {
        VaultFolderTest::SetUp();
        library.reload();
        output->format = testFormat;
        // A settings file in a folder of the test's own, so no position remembered by another test
        // can turn up as a resume offer.
        settings = std::make_unique<Settings>(settingsDir.filePath(QStringLiteral("test.conf")));
        playback = std::make_unique<AudioPlayback>(
            library, *settings,
            [this](const QByteArray& bytes) -> std::unique_ptr<AudioPlayer> {
                // A null player stands for bytes that cannot be decoded; "not audio" takes this
                // path.
                if (!bytes.startsWith("tone:"))
                    return nullptr;
                // Skips the five characters of "tone:", so "tone:120" becomes 120 seconds.
                const double seconds = bytes.mid(5).toDouble();
                return std::make_unique<AudioPlayer>(
                    std::make_unique<FakeToneDecoder>(
                        seconds, AudioDecoder::Format { testFormat.sampleRate, testFormat.channels }, decoder),
                    std::make_unique<FakeAudioOutput>(output));
            },
            std::make_unique<FakePlaybackClock>(clock),
            [this](const QByteArray& bytes, int bars, const std::atomic_bool* cancelled) {
                // Counted before the function is called, so a run that blocks or throws counts
                // too.
                ++waveformRuns;
                // The member is looked up at each run, so a test can replace it after SetUp. Left
                // empty, it gives every bar the value 0.5.
                return waveform ? waveform(bytes, bars, cancelled) : QList<double>(bars, 0.5);
            });
    }

    void TearDown() override
    {
        // Goes before the base fixture is taken down, while the library, the settings and the
        // shared fake states still exist.
        playback.reset();
        VaultFolderTest::TearDown();
    }

    AudioItem add(const QByteArray& bytes, double storedDuration = 0.0)
    {
        return library.addRecording(bytes, QStringLiteral("Memo"), std::nullopt, storedDuration, false);
    }

    // Loads and waits for the waveform.
    void load(const AudioItem& item) { waitForFinished(playback->load(item)); }

    // The speakers play and the clock ticks, in steps of the clock's interval, the event loop
    // reached before each.
    void listen(double seconds)
    {
        // Ten steps make a second, so listen(0.5) takes five. Rounding keeps a product that lands
        // just under a whole number from losing a step.
        for (long step = 0; step < std::lround(seconds * 10); ++step) {
            // A seek made while playing leaves the device stopped until queued work runs.
            // Delivering that work before the first advance is what lets ten steps after a seek
            // count as a full second heard.
            QCoreApplication::sendPostedEvents();
            // The device moves before the clock ticks, so the tick already sees the time this step
            // has played.
            output->advance(0.1);
            clock->tick();
        }
    }

    // Asks the player itself, so that a test can compare it with the time playback shows. It needs
    // a loaded player: player() is null after a stop or for unplayable bytes.
    double playerTime() const { return playback->player()->currentTime(); }

    QTemporaryDir settingsDir;
    std::unique_ptr<Settings> settings;
    AudioLibrary library;
    // Held jointly with the fakes, so the state and its counts can be read after a player is gone
    // and carry over to the next one.
    std::shared_ptr<FakeAudioOutput::State> output = std::make_shared<FakeAudioOutput::State>();
    std::shared_ptr<FakeToneDecoder::Log> decoder = std::make_shared<FakeToneDecoder::Log>();
    std::shared_ptr<FakePlaybackClock::State> clock = std::make_shared<FakePlaybackClock::State>();
    AudioPlayback::WaveformFunction waveform;
    // Atomic because the waveform function can run on another thread than the test that reads the
    // count.
    std::atomic_int waveformRuns = 0;
    std::unique_ptr<AudioPlayback> playback;
};

TEST_F(AudioPlaybackTest, LoadPreparesTheItemAndItsWaveform)
{
    const AudioItem item = add(tone(120));
    load(item);

    ASSERT_NE(playback->player(), nullptr);
    EXPECT_EQ(playback->loadedID(), item.id);
    EXPECT_DOUBLE_EQ(playback->playbackDuration(), 120.0);
    EXPECT_EQ(playback->playbackTime(), 0.0);
    EXPECT_FALSE(playback->resumePosition());
    EXPECT_EQ(playback->waveform(), QList<double>(AudioPlayback::waveformBars, 0.5));
    EXPECT_FALSE(playback->errorMessage());
}

TEST_F(AudioPlaybackTest, TheClockShowsWhatWasPlayedNotWhatWasDecodedAhead)
{
    load(add(tone(120)));
    playback->togglePlayback();
    listen(3.0);

    EXPECT_TRUE(playback->isPlaying());
    EXPECT_NEAR(playback->playbackTime(), 3.0, 1e-9);
    EXPECT_NEAR(playerTime(), 3.0, 1e-9);
    playback->togglePlayback();
    EXPECT_FALSE(playback->isPlaying());
    // The clock stopped with the pause: time passing moves nothing.
    listen(1.0);
    EXPECT_NEAR(playerTime(), 3.0, 1e-9);
    playback->togglePlayback();
    listen(0.5);
    EXPECT_NEAR(playback->playbackTime(), 3.5, 1e-9);
}

// Skip takes seconds and seek takes a fraction of the duration. From 10 s, a skip of -15 would
// reach -5 and stops at 0; from 110 s, a skip of 15 would reach 125 and stops at 120. A seek to
// 0.25 is 0.25 * 120 = 30 s, and one to NaN ends at 120 instead of spreading NaN into the shown
// time.
TEST_F(AudioPlaybackTest, SkipAndSeekStayWithinTheItem)
{
    struct Case
    {
        const char* name;
        double from;
        bool isSkip;
        double value;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "back 15 at 10 s", 10, true, -15, 0 },
        { "forward 15 at 30 s", 30, true, 15, 45 },
        { "forward 15 near the end", 110, true, 15, 120 },
        { "seek below 0", 50, false, -0.2, 0 },
        { "seek past 1", 50, false, 1.7, 120 },
        { "seek to a quarter", 50, false, 0.25, 30 },
        { "seek to no number", 50, false, nan, 120 },
    };
    load(add(tone(120)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Places the player directly, so each case starts from its own position whatever the case
        // before left.
        playback->player()->setCurrentTime(c.from);
        c.isSkip ? playback->skip(c.value) : playback->seek(c.value);
        EXPECT_NEAR(playback->playbackTime(), c.expected, 1e-9);
        EXPECT_NEAR(playerTime(), c.expected, 1e-9);
    }
}

TEST_F(AudioPlaybackTest, ASkipWhilePlayingIsHeardAtOnce)
{
    load(add(tone(120)));
    playback->togglePlayback();
    listen(10.0);
    playback->skip(15);
    EXPECT_NEAR(playback->playbackTime(), 25.0, 1e-9);
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 26.0, 1e-9);
    // 26 - 30 is below 0, so playback goes on from 0 and half a second later shows 0.5.
    playback->skip(-30);
    listen(0.5);
    EXPECT_NEAR(playback->playbackTime(), 0.5, 1e-9);
}

TEST_F(AudioPlaybackTest, ABurstOfSeeksIsHeardFromTheLastOneOnly)
{
    load(add(tone(120)));
    playback->togglePlayback();
    listen(10.0);
    // Counts taken before the drag, so that the checks below measure only what the burst adds.
    const int starts = output->starts;
    const int seeks = decoder->seeks;

    // A drag: what played stops at the first move, and the shown time follows every one.
    for (int move = 1; move <= 20; ++move) {
        // Moves run from 1/25, shown as 4.8 s, to 20/25, shown as 96 s.
        playback->seek(move / 25.0);
        EXPECT_FALSE(output->running) << "move " << move;
        EXPECT_NEAR(playback->playbackTime(), move / 25.0 * 120, 1e-9);
    }
    playback->seek(0.5);
    listen(1.0);
    // Twenty-one seeks cost one device start and one decoder seek, both for the last target: 0.5 *
    // 120 = 60 s, plus the second listened to.
    EXPECT_EQ(output->starts, starts + 1);
    EXPECT_EQ(decoder->seeks, seeks + 1);
    EXPECT_NEAR(playback->playbackTime(), 61.0, 1e-9);

    // Paused: a move plays nothing, and play starts from it at once.
    playback->togglePlayback();
    playback->seek(0.25);
    EXPECT_FALSE(output->running);
    playback->togglePlayback();
    EXPECT_TRUE(output->running);
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 31.0, 1e-9);

    // The device gone when playing goes on after a move: shown as paused where it stood.
    output->available = false;
    playback->seek(0.75);
    // The lost device comes to light when playing tries to go on, not in the seek. Nothing is
    // heard in this step, so the time stays at exactly 0.75 * 120 = 90 s.
    listen(0.1);
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_EQ(playback->playbackTime(), 90.0);
}

TEST_F(AudioPlaybackTest, APauseRemembersOnlyPositionsWorthResuming)
{
    const AudioItem item = add(tone(120));
    load(item);
    playback->togglePlayback();
    listen(3.0);
    playback->togglePlayback();
    EXPECT_FALSE(playback->playbackPosition(item.id)) << "3 s in";

    playback->togglePlayback();
    listen(57.0);
    playback->togglePlayback();
    EXPECT_EQ(playback->playbackPosition(item.id), 60.0);

    // Moves to 118 s. Playing and pausing at once, with no listening between, makes the pause save
    // that position, and being so near the end it removes the 60 s entry.
    playback->seek(118.0 / 120.0);
    playback->togglePlayback();
    playback->togglePlayback();
    EXPECT_FALSE(playback->playbackPosition(item.id)) << "2 s before the end removes the entry";
}

TEST_F(AudioPlaybackTest, ARememberedPositionIsOfferedAndContinuedFrom)
{
    const AudioItem item = add(tone(120));
    const AudioItem other = add(tone(30));
    // Saved without playing, so the load below finds an entry it did not make itself.
    playback->savePlaybackPosition(item.id, 60.0, 120.0);
    load(item);
    EXPECT_EQ(playback->resumePosition(), 60.0);

    playback->continueFromResumePosition();
    EXPECT_TRUE(playback->isPlaying());
    EXPECT_FALSE(playback->resumePosition());
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 61.0, 1e-9);

    // Loading another item stops this one while it plays and remembers where.
    load(other);
    EXPECT_NEAR(*playback->playbackPosition(item.id), 61.0, 1e-9);
    load(item);
    EXPECT_NEAR(*playback->resumePosition(), 61.0, 1e-9);
    // Play instead of "Continue" starts where the player stands, at 0, and drops the offer.
    playback->togglePlayback();
    EXPECT_FALSE(playback->resumePosition());
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 1.0, 1e-9);

    playback->stopPlayback();
    load(item);
    playback->startFromBeginning();
    EXPECT_TRUE(playback->isPlaying());
    EXPECT_FALSE(playback->resumePosition());
    EXPECT_EQ(playback->playbackTime(), 0.0);
}

// The entry at 10 s is put there first so that there is something to forget. Playing from 10 s for
// 11 s passes the end of the 20 s tone by a second.
TEST_F(AudioPlaybackTest, PlayingToTheEndForgetsThePositionAndStandsAtZero)
{
    const AudioItem item = add(tone(20));
    load(item);
    playback->savePlaybackPosition(item.id, 10.0, 20.0);
    playback->seek(0.5);
    playback->togglePlayback();
    listen(11.0);

    EXPECT_FALSE(playback->isPlaying());
    EXPECT_EQ(playback->playbackTime(), 0.0);
    EXPECT_FALSE(playback->playbackPosition(item.id));
    ASSERT_NE(playback->player(), nullptr) << "the player stays loaded";
    EXPECT_EQ(playerTime(), 0.0);
    // The clock stopped: nothing moves the shown time any more.
    listen(1.0);
    EXPECT_EQ(playback->playbackTime(), 0.0);
    playback->togglePlayback();
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 1.0, 1e-9);
}

TEST_F(AudioPlaybackTest, LoadingTheLoadedItemChangesNothing)
{
    const AudioItem item = add(tone(120));
    load(item);
    playback->togglePlayback();
    listen(2.0);
    AudioPlayer* const player = playback->player();

    load(item);
    EXPECT_EQ(playback->player(), player);
    EXPECT_TRUE(playback->isPlaying());
    // A second start or a second waveform run would mean that the item had been loaded anew.
    EXPECT_EQ(output->starts, 1);
    EXPECT_EQ(waveformRuns, 1);
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 3.0, 1e-9);
}

TEST_F(AudioPlaybackTest, ARateChangeWhilePlayingIsHeardAtOnce)
{
    load(add(tone(120)));
    playback->setRate(1.5f);
    EXPECT_EQ(decoder->tempo, 1.5);
    playback->togglePlayback();
    listen(2.0);
    // Two seconds at 1.5 cover 3 s of the item. The next second at 2.0 adds 2 s, and the last one
    // at 1.0 adds 1 s, giving 5 and then 6.
    EXPECT_NEAR(playback->playbackTime(), 3.0, 1e-9);

    playback->setRate(2.0f);
    EXPECT_EQ(decoder->tempo, 2.0);
    // Samples already made at 1.5 are not played first.
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 5.0, 1e-9);
    playback->setRate(1.0f);
    listen(1.0);
    EXPECT_NEAR(playback->playbackTime(), 6.0, 1e-9);
}

TEST_F(AudioPlaybackTest, StoppingUnloadsAndKeepsWhatIsShown)
{
    const AudioItem item = add(tone(120));
    load(item);
    playback->togglePlayback();
    listen(30.0);
    playback->stopPlayback();

    EXPECT_EQ(playback->player(), nullptr);
    EXPECT_FALSE(playback->loadedID());
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_NEAR(playback->playbackTime(), 30.0, 1e-9);
    EXPECT_DOUBLE_EQ(playback->playbackDuration(), 120.0);
    EXPECT_EQ(playback->waveform().size(), AudioPlayback::waveformBars);
    EXPECT_EQ(playback->playbackPosition(item.id), 30.0);
    EXPECT_FALSE(output->running) << "the device is let go";
    // Nothing to play or move.
    playback->togglePlayback();
    playback->skip(15);
    EXPECT_FALSE(playback->isPlaying());
}

TEST_F(AudioPlaybackTest, AnItemThatCannotBeDecryptedShowsTheMessage)
{
    const AudioItem item = add(tone(120));
    // Only the file goes; the item was added before, so load() gets an item whose bytes cannot be
    // read. With no bytes there is nothing to draw, so the waveform function is not run.
    ASSERT_TRUE(QFile::remove(*AudioLibrary::fileURL(item.id)));
    load(item);

    EXPECT_EQ(playback->errorMessage(), QStringLiteral("This recording could not be decrypted."));
    EXPECT_EQ(playback->player(), nullptr);
    EXPECT_EQ(playback->loadedID(), item.id);
    EXPECT_TRUE(playback->waveform().isEmpty());
    EXPECT_EQ(waveformRuns, 0);
}

TEST_F(AudioPlaybackTest, UnplayableBytesLeaveNoPlayerButTheStoredDurationAndPlaySaysWhy)
{
    const AudioItem item = add("not audio", 42.0);
    load(item);

    EXPECT_EQ(playback->player(), nullptr);
    EXPECT_FALSE(playback->errorMessage());
    EXPECT_DOUBLE_EQ(playback->playbackDuration(), 42.0);
    // The bytes could be read, so the waveform is still tried. The message waits until the user
    // asks to play.
    EXPECT_EQ(waveformRuns, 1);
    playback->togglePlayback();
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_EQ(playback->errorMessage(),
              QStringLiteral("“Memo” can't be played. Its file holds no audio that Moravelle can read."));
}

TEST_F(AudioPlaybackTest, PlayWithoutADeviceDoesNotClaimToPlay)
{
    output->available = false;
    load(add(tone(120)));
    playback->togglePlayback();
    EXPECT_FALSE(playback->isPlaying());
    // Loading succeeds without a device, so there is a player to ask here; it is the start that
    // fails.
    EXPECT_FALSE(playback->player()->isPlaying());
}

TEST_F(AudioPlaybackTest, AWaveformFinishingAfterAnotherItemWasLoadedIsDropped)
{
    const AudioItem first = add(tone(60));
    const AudioItem second = add(tone(90));
    QSemaphore firstMayFinish;
    std::atomic_bool firstSawCancel = false;
    waveform = [&](const QByteArray& bytes, int bars, const std::atomic_bool* cancelled) {
        if (bytes == tone(60)) {
            // Holds the first run until the second item has been loaded, so the flag below is read
            // after that load had its chance to set it.
            firstMayFinish.acquire();
            firstSawCancel = cancelled && *cancelled;
            return QList<double>(bars, 1.0);
        }
        return QList<double>(bars, 0.25);
    };
    QList<QList<double>> shown;
    // Records each waveform announced, so a stale one shown for a moment and then replaced would
    // be caught as well.
    QObject::connect(playback.get(), &AudioPlayback::waveformChanged, [&] { shown.append(playback->waveform()); });

    // Calls playback->load() rather than the fixture's load(), which would wait for a run that
    // cannot end before the release below.
    const QFuture<void> firstRun = playback->load(first);
    const QFuture<void> secondRun = playback->load(second);
    firstMayFinish.release();
    // Both runs must be over before the test returns, as the waveform lambda refers to its local
    // variables.
    waitForFinished(firstRun);
    waitForFinished(secondRun);

    EXPECT_TRUE(firstSawCancel);
    EXPECT_EQ(playback->waveform(), QList<double>(AudioPlayback::waveformBars, 0.25));
    EXPECT_FALSE(shown.contains(QList<double>(AudioPlayback::waveformBars, 1.0)));
}

TEST_F(AudioPlaybackTest, AWaveformFinishingAfterAStopIsDropped)
{
    QSemaphore mayFinish;
    waveform = [&](const QByteArray&, int bars, const std::atomic_bool*) {
        mayFinish.acquire();
        return QList<double>(bars, 1.0);
    };
    const QFuture<void> run = playback->load(add(tone(60)));
    playback->stopPlayback();
    // Released only after the stop, so the run ends with nothing loaded and its bars must not
    // appear.
    mayFinish.release();
    waitForFinished(run);
    EXPECT_TRUE(playback->waveform().isEmpty());
}

TEST_F(AudioPlaybackTest, AFailedWaveformDrawsUnreadableBars)
{
    // The exception must not escape through the future; flat bars of 0.3 are shown in its place.
    waveform = [](const QByteArray&, int, const std::atomic_bool*) -> QList<double> { throw std::bad_alloc(); };
    load(add(tone(60)));
    EXPECT_EQ(playback->waveform(), QList<double>(AudioPlayback::waveformBars, 0.3));
}

} // namespace audio_playback_test
