#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <memory>

// Audio held in memory, decoded a stretch at a time into interleaved 32-bit float samples at the
// rate and channel count asked for, at a tempo that keeps the pitch. One thread at a time.
class AudioDecoder
{
public:
    struct Format
    {
        int sampleRate = 44100;
        int channels = 2;
    };

    virtual ~AudioDecoder() = default;

    // Null when the bytes hold no audio stream that can be decoded, or the audio module is missing.
    static std::unique_ptr<AudioDecoder> open(const QByteArray& bytes, Format output);

    virtual Format format() const = 0;
    // Seconds of the source; finite, 0 when unknown.
    virtual double duration() const = 0;
    // Seconds of the source behind everything read so far (after a seek, counted from there).
    virtual double position() const = 0;
    // Fills up to `frames` frames at `samples` (frames × channels floats) and returns how many it
    // filled: 0 at the end of the source, or after a decoding error, which ends it.
    virtual qint64 read(float* samples, qint64 frames) = 0;
    // Continues from `seconds` of the source, brought within 0 and the duration; false when the
    // source cannot be moved in.
    virtual bool seek(double seconds) = 0;
    // From 0.5 to 2.0; the pitch stays. Applies to what is read next.
    virtual void setTempo(double tempo) = 0;
};
