/*
 * Plays decoded audio by letting the output pull samples straight from the decoder, and works out
 * the current time from the frames the output has played. A seek, or a rate change while the
 * output runs, halts the output and notes the target in `m_pendingMove`. `settle` then moves the
 * decoder while nothing is pulled from it, and restarts the output if the player was playing.
 */
#include "services/audio/player/AudioPlayer.h"

#include "services/audio/player/SystemAudioOutput.h"

#include <algorithm>
#include <cmath>
#include <utility>

AudioPlayer::AudioPlayer(std::unique_ptr<AudioDecoder> decoder, std::unique_ptr<AudioOutput> output, QObject* parent)
    : QObject(parent)
    , m_decoder(std::move(decoder))
    , m_output(std::move(output))
    , m_duration(m_decoder->duration())
    , m_outputRate(std::max(m_output->format().sampleRate, 1))
{
    m_decoder->setTempo(m_rate);
}

AudioPlayer::~AudioPlayer()
{
    // The output pulls from the decoder; it goes first.
    m_output.reset();
}

std::unique_ptr<AudioPlayer> AudioPlayer::make(const QByteArray& bytes)
{
    std::unique_ptr<AudioOutput> output = SystemAudioOutput::make();
    if (!output)
        return nullptr;
    const AudioOutput::Format format = output->format();
    std::unique_ptr<AudioDecoder> decoder = AudioDecoder::open(bytes, { format.sampleRate, format.channels });
    if (!decoder)
        return nullptr;
    return std::make_unique<AudioPlayer>(std::move(decoder), std::move(output));
}

double AudioPlayer::currentTime() const
{
    if (!m_outputRunning)
        return m_startSeconds;
    // The rate cannot have changed since the output started: a change starts it again.
    const double played = static_cast<double>(m_output->framesPlayed()) / m_outputRate * m_rate;
    const double seconds = m_startSeconds + played;
    return m_duration > 0.0 ? std::min(seconds, m_duration) : seconds;
}

void AudioPlayer::setCurrentTime(double seconds)
{
    if (std::isnan(seconds))
        return;
    moveTo(std::clamp(seconds, 0.0, m_duration));
}

void AudioPlayer::setRate(float rate)
{
    if (std::isnan(rate))
        return;
    rate = std::clamp(rate, minimumRate, maximumRate);
    if (rate == m_rate)
        return;
    // Read before `m_rate` changes: the frames played so far were made at the old rate and would
    // be counted wrongly at the new one.
    const double now = currentTime();
    m_rate = rate;
    m_decoder->setTempo(rate);
    // What the device holds was made at the old rate: dropped, so that the new one is heard now.
    if (m_outputRunning)
        moveTo(now);
}

bool AudioPlayer::play()
{
    if (m_playing)
        return true;
    // A move still waiting for the event loop is carried out now, or the output would start from
    // the decoder's old place.
    settle();
    if (m_outputRunning)
        m_output->resume();
    else if (!startOutput())
        return false;
    m_playing = true;
    return true;
}

void AudioPlayer::pause()
{
    if (!m_playing)
        return;
    m_output->suspend();
    m_playing = false;
}

void AudioPlayer::stop()
{
    // Cleared first, so that the settle queued by the move leaves the output off.
    m_playing = false;
    if (m_outputRunning)
        moveTo(currentTime());
}

bool AudioPlayer::startOutput()
{
    m_outputRunning
        = m_output->start([this](float* samples, qint64 frames) { return m_decoder->read(samples, frames); },
                          [this] { outputFinished(); });
    return m_outputRunning;
}

void AudioPlayer::haltOutput()
{
    if (m_outputRunning)
        m_output->stop();
    m_outputRunning = false;
}

void AudioPlayer::moveTo(double seconds)
{
    haltOutput();
    m_startSeconds = seconds;
    m_pendingMove = seconds;
    // Later moves of a burst only replace the target; the one queued call takes the last.
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settleQueued = false;
            settle();
        },
        Qt::QueuedConnection);
}

void AudioPlayer::settle()
{
    if (!m_pendingMove)
        return;
    const double seconds = *std::exchange(m_pendingMove, std::nullopt);
    // When the seek fails, time goes on from where the decoder says it is.
    m_startSeconds = m_decoder->seek(seconds) ? seconds : m_decoder->position();
    if (m_playing && !startOutput())
        m_playing = false;
}

void AudioPlayer::outputFinished()
{
    m_playing = false;
    // A settle still queued then finds nothing to do, and the player stays at 0.
    m_pendingMove.reset();
    haltOutput();
    m_decoder->seek(0.0);
    m_startSeconds = 0.0;
    emit finishedPlaying();
}
