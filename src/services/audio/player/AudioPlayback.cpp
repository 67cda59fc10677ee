/*
 * Keeps the audio screen's playback state in step with one loaded item's player. `load` unloads
 * the previous item, decrypts the new one, makes its player and has the waveform computed on a
 * worker; playing, pausing and seeking then act on that player. While it plays, the clock calls
 * `tick`, which copies the player's time into the shown time and notices a player that has stopped
 * by itself. Positions are saved under the loaded item's id, so saving has to come before that id
 * is cleared.
 */
#include "services/audio/player/AudioPlayback.h"

#include "common/WorkerTask.h"
#include "services/audio/media/AudioWaveform.h"
#include "vault/files/AudioLibrary.h"

#include <QPromise>
#include <algorithm>
#include <cmath>

namespace audio_playback {

QFuture<void> done()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace audio_playback

AudioPlayback::AudioPlayback(AudioLibrary& library, Settings& settings, PlayerFactory makePlayer,
                             std::unique_ptr<PlaybackClock> clock, WaveformFunction waveformSamples, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_positions(settings)
    , m_makePlayer(std::move(makePlayer))
    , m_clock(std::move(clock))
    , m_waveformSamples(waveformSamples ? std::move(waveformSamples) : WaveformFunction(AudioWaveform::samples))
{
    m_waveformPool.setThreadPriority(QThread::LowPriority);
    // One thread, so waveforms are computed one after another; a new one waits until the cancelled
    // one before it has ended.
    m_waveformPool.setMaxThreadCount(1);
}

AudioPlayback::~AudioPlayback()
{
    // The pool waits for a running waveform when it goes; a cancelled one ends at its next stretch.
    cancelWaveform();
    m_clock->stop();
}

void AudioPlayback::setRate(float rate)
{
    if (rate != m_rate) {
        m_rate = rate;
        emit rateChanged();
    }
    if (m_player)
        m_player->setRate(rate);
}

void AudioPlayback::setErrorMessage(const std::optional<QString>& message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

QFuture<void> AudioPlayback::load(const AudioItem& item)
{
    if (m_loadedID == item.id)
        return audio_playback::done();
    // Saves the old item's position under the old id, so it comes before `m_loadedID` is replaced.
    stopPlayback();
    m_loadedID = item.id;
    setWaveform({});

    const std::optional<QByteArray> bytes = m_library.audioData(item);
    if (!bytes) {
        setErrorMessage(tr("This recording could not be decrypted."));
        return audio_playback::done();
    }
    m_player = m_makePlayer(*bytes);
    double duration = item.duration;
    if (m_player) {
        connect(m_player.get(), &AudioPlayer::finishedPlaying, this, &AudioPlayback::playerDidFinish);
        duration = m_player->duration();
    } else {
        m_unplayableTitle = item.title;
    }
    setPlaybackDuration(duration);
    setPlaybackTime(0.0);
    // Only offered: the player stays at 0 until `continueFromResumePosition` moves it.
    setResumePosition(playbackPosition(item.id));

    const StaleGuard::Ticket ticket = m_waveformGuard.next();
    // A new flag for each waveform, shared with the worker: an earlier worker must still see its
    // own flag set after this member has moved on.
    m_waveformCancelled = std::make_shared<std::atomic_bool>(false);
    return WorkerTask::runWhileCurrent(
        this, m_waveformGuard, ticket,
        [samples = m_waveformSamples, bytes = *bytes, cancelled = m_waveformCancelled] {
            return samples(bytes, waveformBars, cancelled.get());
        },
        // Reached only while this item is still loaded: a later load or stop makes the ticket stale.
        [this](WorkerOutcome<QList<double>> outcome) {
            // A failed computation gives 90 bars of the unreadable value, since an empty list
            // would look like one still running.
            setWaveform(outcome.failed() ? QList<double>(waveformBars, AudioWaveform::unreadableBar) : outcome.value());
        },
        &m_waveformPool);
}

void AudioPlayback::togglePlayback()
{
    if (!m_player) {
        // The item stays, as any stored bytes do, but play says why nothing is heard.
        if (m_unplayableTitle)
            setErrorMessage(
                tr("“%1” can't be played. Its file holds no audio that Moravelle can read.").arg(*m_unplayableTitle));
        return;
    }
    if (m_isPlaying) {
        m_player->pause();
        setIsPlaying(false);
        m_clock->stop();
        if (m_loadedID)
            savePlaybackPosition(*m_loadedID, m_player->currentTime(), m_player->duration());
        return;
    }
    setResumePosition(std::nullopt);
    // A player made by `load` has not been told the rate yet, so one chosen earlier reaches it
    // here.
    m_player->setRate(m_rate);
    if (!m_player->play())
        return;
    setIsPlaying(true);
    m_clock->start([this] { tick(); });
}

void AudioPlayback::stopPlayback()
{
    if (m_player) {
        // The position is read before the player goes. A paused one was already saved when it was
        // paused.
        if (m_player->isPlaying() && m_loadedID)
            savePlaybackPosition(*m_loadedID, m_player->currentTime(), m_player->duration());
        m_player->stop();
    }
    m_player.reset();
    m_loadedID.reset();
    m_unplayableTitle.reset();
    setIsPlaying(false);
    m_clock->stop();
    cancelWaveform();
}

void AudioPlayback::skip(double seconds)
{
    if (!m_player)
        return;
    // For a 60 second item, +15 at 55 gives 60 and -15 at 5 gives 0.
    const double target = std::max(std::min(m_player->currentTime() + seconds, m_player->duration()), 0.0);
    m_player->setCurrentTime(target);
    setPlaybackTime(m_player->currentTime());
}

void AudioPlayback::seek(double fraction)
{
    if (!m_player)
        return;
    // Not-a-number is caught first, as clamp would let it through. With a duration of 200 seconds,
    // 0.25 moves to 50.
    fraction = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    m_player->setCurrentTime(fraction * m_player->duration());
    setPlaybackTime(m_player->currentTime());
}

void AudioPlayback::continueFromResumePosition()
{
    if (!m_resumePosition || !m_player)
        return;
    const double position = *m_resumePosition;
    m_player->setCurrentTime(position);
    setPlaybackTime(position);
    setResumePosition(std::nullopt);
    // An offer exists only before the item first plays, so the toggle here starts the player and
    // cannot pause it.
    togglePlayback();
}

void AudioPlayback::startFromBeginning()
{
    if (!m_player)
        return;
    m_player->setCurrentTime(0.0);
    setPlaybackTime(0.0);
    setResumePosition(std::nullopt);
    togglePlayback();
}

// The player has already gone back to 0 by itself before it signals, so only the shown state and
// the stored position are brought in line here.
void AudioPlayback::playerDidFinish()
{
    setIsPlaying(false);
    m_clock->stop();
    setPlaybackTime(0.0);
    if (m_loadedID)
        savePlaybackPosition(*m_loadedID, 0.0, 0.0);
}

void AudioPlayback::savePlaybackPosition(const QString& id, double position, double duration)
{
    m_positions.save(id, position, duration);
}

std::optional<double> AudioPlayback::playbackPosition(const QString& id) const
{
    return m_positions.position(id);
}

// Like the setters below, signals only on a real change, so callers can assign the same value
// again without causing updates.
void AudioPlayback::setIsPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}

void AudioPlayback::setPlaybackTime(double seconds)
{
    if (seconds == m_playbackTime)
        return;
    m_playbackTime = seconds;
    emit playbackTimeChanged();
}

void AudioPlayback::setPlaybackDuration(double seconds)
{
    if (seconds == m_playbackDuration)
        return;
    m_playbackDuration = seconds;
    emit playbackDurationChanged();
}

void AudioPlayback::setResumePosition(const std::optional<double>& seconds)
{
    if (seconds == m_resumePosition)
        return;
    m_resumePosition = seconds;
    emit resumePositionChanged();
}

void AudioPlayback::setWaveform(const QList<double>& bars)
{
    if (bars == m_waveform)
        return;
    m_waveform = bars;
    emit waveformChanged();
}

// The flag asks the worker to stop early; the invalidated ticket keeps out a result that was
// already finished and on its way back.
void AudioPlayback::cancelWaveform()
{
    if (m_waveformCancelled)
        *m_waveformCancelled = true;
    m_waveformCancelled.reset();
    m_waveformGuard.invalidate();
}

void AudioPlayback::tick()
{
    setPlaybackTime(m_player ? m_player->currentTime() : 0.0);
    // A player whose device was lost when it moved has stopped by itself: shown as paused.
    if (m_player && !m_player->isPlaying()) {
        // The player sends no signal for such a stop, so state and position are handled here as
        // for a pause.
        setIsPlaying(false);
        m_clock->stop();
        if (m_loadedID)
            savePlaybackPosition(*m_loadedID, m_player->currentTime(), m_player->duration());
    }
}
