#pragma once

#include <QtGlobal>
#include <functional>

// What a player needs of the speakers: a device that pulls interleaved 32-bit float samples from a
// source while it runs and counts the frames it has played. Header-only, so that the audio devices
// module can implement it without linking anything of ours. Used and called back on one thread,
// the one that made it. No call runs the event loop, so nothing else of the program runs inside
// one (a drag on the waveform sends its moves faster than a device can be let go).
class AudioOutput
{
public:
    struct Format
    {
        int sampleRate = 44100;
        int channels = 2;
    };

    // Fills up to `frames` frames at `samples` (frames × channels floats) and returns how many it
    // filled; 0 once the source has ended.
    using Source = std::function<qint64(float* samples, qint64 frames)>;

    virtual ~AudioOutput() = default;

    // The format the source is asked for, the one the device plays best.
    virtual Format format() const = 0;
    // Starts pulling from `source` in place of any earlier one, counting played frames from 0;
    // false when no device can play. `finished` is called, never from within a call of ours, once
    // the source has ended and all it gave has been played.
    virtual bool start(Source source, std::function<void()> finished) = 0;
    // Holds the played position; nothing is pulled until `resume`.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Drops the source and whatever it gave that has not been played; `finished` is not called.
    virtual void stop() = 0;
    // Frames heard since the last `start`, not those pulled ahead into the device's buffer.
    virtual qint64 framesPlayed() const = 0;
};
