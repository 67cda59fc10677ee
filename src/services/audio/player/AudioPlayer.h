#pragma once

#include "services/audio/media/AudioDecoder.h"
#include "services/audio/player/AudioOutput.h"

#include <QByteArray>
#include <QObject>
#include <memory>
#include <optional>

// Plays audio held in memory: the decoder's samples, at a rate that keeps the pitch, pulled by an
// output. The current time is what the output has played, not what was decoded ahead of it, so
// that a pause or a seek reports what the listener heard. Main thread only.
class AudioPlayer : public QObject
{
    Q_OBJECT

public:
    static constexpr float minimumRate = 0.5f;
    static constexpr float maximumRate = 2.0f;

    // `decoder` gives samples in `output`'s format.
    AudioPlayer(std::unique_ptr<AudioDecoder> decoder, std::unique_ptr<AudioOutput> output, QObject* parent = nullptr);
    ~AudioPlayer() override;

    // A player on the default output device; null when the bytes hold no playable audio or the
    // devices cannot be reached.
    static std::unique_ptr<AudioPlayer> make(const QByteArray& bytes);

    // Seconds; finite, 0 when unknown.
    double duration() const { return m_duration; }
    double currentTime() const;
    // Brought within 0 and the duration; while playing, the next sound heard comes from there.
    // What was playing stops at once; a burst of moves (a drag on the waveform) plays on from the
    // last one once the event loop is reached again.
    void setCurrentTime(double seconds);
    bool isPlaying() const { return m_playing; }
    float rate() const { return m_rate; }
    // Brought within `minimumRate` and `maximumRate`; while playing it is heard at once.
    void setRate(float rate);

    // False when no device can play; playing on from where it stands.
    bool play();
    void pause();
    // Lets the device go; the current time stays.
    void stop();

signals:
    // The source was played to its end; the player then stands at 0, stopped.
    void finishedPlaying();

private:
    bool startOutput();
    void haltOutput();
    // Continues from `seconds` with the output's buffers dropped, playing on if it played.
    void moveTo(double seconds);
    // Moves the decoder to the last position asked for and, while playing, starts the output there.
    void settle();
    void outputFinished();

    std::unique_ptr<AudioDecoder> m_decoder;
    std::unique_ptr<AudioOutput> m_output;
    double m_duration = 0.0;
    int m_outputRate = 44100;
    float m_rate = 1.0f;
    // The source's seconds where the output last started; the output's frames count from there.
    double m_startSeconds = 0.0;
    bool m_outputRunning = false;
    bool m_playing = false;
    // The position the decoder is still to be moved to, and whether a settle is already on its way.
    std::optional<double> m_pendingMove;
    bool m_settleQueued = false;
};
