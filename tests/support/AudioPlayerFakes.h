/*
 * Replaces the decoder, output device and clock of an audio player, so that a test moves time by
 * hand. The output and the clock each keep their data in a State behind a shared pointer: the
 * player can own the fake while the test holds the State and drives it. Once start has taken a
 * source, each advance counts frames as played, pulls more from the source, and calls finished
 * when the source has ended and the pulled frames are used up.
 */
#pragma once

#include "services/audio/media/AudioDecoder.h"
#include "services/audio/player/AudioOutput.h"
#include "services/audio/player/PlaybackClock.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// A decoder of a 440 Hz tone `seconds` long, at the tempo it is given: each frame it reads moves
// the source on by tempo / sample rate seconds.
class FakeToneDecoder final : public AudioDecoder
{
public:
    // Shared, so that a test can still read the tempo and the seek count once a player owns the
    // decoder. Reading takes its tempo from here, so decoders given the same log also share a
    // tempo.
    struct Log
    {
        double tempo = 1.0;
        int seeks = 0;
    };

    FakeToneDecoder(double seconds, Format format, std::shared_ptr<Log> log = std::make_shared<Log>())
        : m_duration(seconds)
        , m_format(format)
        , m_log(std::move(log))
    {
    }

    Format format() const override { return m_format; }
    double duration() const override { return m_duration; }
    double position() const override { return m_position; }

    qint64 read(float* samples, qint64 frames) override
    {
        const double step = m_log->tempo / m_format.sampleRate;
        // At 8000 Hz and tempo 2 a step is 0.00025 s, so one second left gives 4000 frames. The
        // 1e-9 keeps a rounding error just above a whole number from adding a frame.
        const auto left = static_cast<qint64>(std::ceil((m_duration - m_position) / step - 1e-9));
        const qint64 count = std::clamp<qint64>(left, 0, frames);
        for (qint64 i = 0; i < count; ++i) {
            const auto value = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * (m_position + i * step)));
            std::fill_n(samples + i * m_format.channels, m_format.channels, value);
        }
        // The rounded-up last frame can step past the end, so the position is capped at the
        // duration and the next read returns 0.
        m_position = std::min(m_duration, m_position + count * step);
        return count;
    }

    bool seek(double seconds) override
    {
        ++m_log->seeks;
        m_position = std::clamp(seconds, 0.0, m_duration);
        return true;
    }

    void setTempo(double tempo) override { m_log->tempo = tempo; }

private:
    double m_duration;
    double m_position = 0.0;
    Format m_format;
    std::shared_ptr<Log> m_log;
};

// Speakers on a virtual clock: `advance` plays that much time, pulling ahead as a device fills its
// buffer, so that what was pulled runs `buffered` seconds ahead of what was played.
class FakeAudioOutput final : public AudioOutput
{
public:
    struct State
    {
        Format format;
        double buffered = 0.25;
        bool available = true;
        bool running = false;
        bool suspended = false;
        int starts = 0;
        qint64 played = 0;
        qint64 pulled = 0;
        bool ended = false;
        Source source;
        std::function<void()> finished;

        // Plays `seconds` of the running, unsuspended source and reports its end once all is played.
        void advance(double seconds)
        {
            if (!running || suspended)
                return;
            // Played frames cannot overtake pulled ones: at 8000 Hz with 0.25 s buffered, start
            // pulls 2000 frames, so advance(1.0) plays 2000, not 8000. Longer stretches take
            // several calls.
            played = std::min(pulled, played + std::llround(seconds * format.sampleRate));
            fill();
            if (ended && played == pulled && finished) {
                // Moved out and cleared first, so that the end is reported once and the callback
                // may itself start or stop the output.
                std::function<void()> call = std::move(finished);
                finished = nullptr;
                call();
            }
        }

        void fill()
        {
            const qint64 want = played + std::llround(buffered * format.sampleRate) - pulled;
            if (ended || want <= 0)
                return;
            std::vector<float> samples(static_cast<size_t>(want * format.channels));
            qint64 got = 0;
            // A short read is not the end; only a count of 0 or less is.
            while (got < want) {
                const qint64 count = source(samples.data() + got * format.channels, want - got);
                if (count <= 0) {
                    ended = true;
                    break;
                }
                got += count;
            }
            pulled += got;
        }
    };

    explicit FakeAudioOutput(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    // The State can outlive the output, so the callbacks are dropped here and a later advance does
    // nothing.
    ~FakeAudioOutput() override { stop(); }

    Format format() const override { return m_state->format; }

    bool start(Source source, std::function<void()> finished) override
    {
        stop();
        if (!m_state->available)
            return false;
        State& s = *m_state;
        s.running = true;
        s.suspended = false;
        ++s.starts;
        s.played = s.pulled = 0;
        s.ended = false;
        s.source = std::move(source);
        s.finished = std::move(finished);
        // Pulls the first buffer before returning. An empty source ends here already, but finished
        // waits for the next advance.
        s.fill();
        return true;
    }
    void suspend() override { m_state->suspended = true; }
    void resume() override { m_state->suspended = false; }
    void stop() override
    {
        m_state->running = false;
        m_state->source = nullptr;
        m_state->finished = nullptr;
    }
    qint64 framesPlayed() const override { return m_state->running ? m_state->played : 0; }

private:
    std::shared_ptr<State> m_state;
};

// The playback clock, ticked by the test.
class FakePlaybackClock final : public PlaybackClock
{
public:
    struct State
    {
        std::function<void()> action;
        void tick()
        {
            // Calls a copy, because the action may stop or restart the clock and so replace the
            // stored function while it runs.
            if (const std::function<void()> call = action)
                call();
        }
    };

    explicit FakePlaybackClock(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    void start(std::function<void()> action) override { m_state->action = std::move(action); }
    void stop() override { m_state->action = nullptr; }
    bool isRunning() const override { return bool(m_state->action); }

private:
    std::shared_ptr<State> m_state;
};
