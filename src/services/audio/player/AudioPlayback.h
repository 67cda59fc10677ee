#pragma once

#include "common/StaleGuard.h"
#include "services/audio/player/AudioPlayer.h"
#include "services/audio/player/PlaybackClock.h"
#include "services/audio/player/PlaybackPositions.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AudioLibrary;
struct AudioItem;

// The playing side of the audio screen: the loaded item's player, the shown playing time kept in
// step with it, the remembered positions and the item's waveform. The screen's model delegates its
// playback state and operations here. Main thread only.
class AudioPlayback : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double playbackTime READ playbackTime NOTIFY playbackTimeChanged)
    Q_PROPERTY(double playbackDuration READ playbackDuration NOTIFY playbackDurationChanged)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(QList<double> waveform READ waveform NOTIFY waveformChanged)

public:
    // A player for decrypted bytes; null when they cannot be played.
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>(const QByteArray& bytes)>;
    // The waveform's bars, as AudioWaveform::samples computes them; run on a worker.
    using WaveformFunction
        = std::function<QList<double>(const QByteArray& bytes, int bars, const std::atomic_bool* cancelled)>;

    static constexpr int waveformBars = 90;

    AudioPlayback(AudioLibrary& library, Settings& settings, PlayerFactory makePlayer = AudioPlayer::make,
                  std::unique_ptr<PlaybackClock> clock = PlaybackClock::make(),
                  WaveformFunction waveformSamples = nullptr, QObject* parent = nullptr);
    ~AudioPlayback() override;

    AudioPlayer* player() const { return m_player.get(); }
    const std::optional<QString>& loadedID() const { return m_loadedID; }
    bool isPlaying() const { return m_isPlaying; }
    double playbackTime() const { return m_playbackTime; }
    double playbackDuration() const { return m_playbackDuration; }
    float rate() const { return m_rate; }
    // Every assignment also sets the player's rate, the same value included.
    void setRate(float rate);
    // The remembered position offered for resuming, while the loaded item has not started playing.
    const std::optional<double>& resumePosition() const { return m_resumePosition; }
    // The loaded item's bars; empty while they are computed and when the item cannot be decrypted.
    const QList<double>& waveform() const { return m_waveform; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& message);

    // Prepares `item` for playing; nothing when it is already loaded. The returned future ends once
    // the waveform has been assigned or dropped.
    QFuture<void> load(const AudioItem& item);
    // Without a player for the loaded item, says that it cannot be played.
    void togglePlayback();
    // Stops and unloads, remembering the position when it was playing; the shown time, duration,
    // waveform and resume offer stay.
    void stopPlayback();
    void skip(double seconds);
    // A fraction of the duration; brought within 0 and 1, and 1 when it is not a number.
    void seek(double fraction);
    void continueFromResumePosition();
    void startFromBeginning();
    // The loaded item played to its end: it stays loaded, at 0, and its position is forgotten.
    void playerDidFinish();

    void savePlaybackPosition(const QString& id, double position, double duration);
    std::optional<double> playbackPosition(const QString& id) const;

signals:
    void isPlayingChanged();
    void playbackTimeChanged();
    void playbackDurationChanged();
    void rateChanged();
    void resumePositionChanged();
    void waveformChanged();
    void errorMessageChanged();

private:
    void setIsPlaying(bool playing);
    void setPlaybackTime(double seconds);
    void setPlaybackDuration(double seconds);
    void setResumePosition(const std::optional<double>& seconds);
    void setWaveform(const QList<double>& bars);
    void startWaveform(const QByteArray& bytes, const QString& id);
    void cancelWaveform();
    void tick();

    AudioLibrary& m_library;
    PlaybackPositions m_positions;
    PlayerFactory m_makePlayer;
    std::unique_ptr<PlaybackClock> m_clock;
    WaveformFunction m_waveformSamples;

    std::unique_ptr<AudioPlayer> m_player;
    std::optional<QString> m_loadedID;
    // The loaded item's title while its bytes, opened, hold nothing a player can play.
    std::optional<QString> m_unplayableTitle;
    bool m_isPlaying = false;
    double m_playbackTime = 0.0;
    double m_playbackDuration = 0.0;
    float m_rate = 1.0f;
    std::optional<double> m_resumePosition;
    QList<double> m_waveform;
    std::optional<QString> m_errorMessage;

    // The running waveform's stop flag and the ticket that tells its result from a stale one.
    std::shared_ptr<std::atomic_bool> m_waveformCancelled;
    StaleGuard m_waveformGuard;
    // Waveforms are background work: a pool of low priority, waited for on destruction.
    QThreadPool m_waveformPool;
};
