#pragma once

#include <QtGlobal>

struct moravelle_m4a_writer;

// Mono float PCM, a chunk at a time, encoded as AAC at 44.1 kHz and 96 kbit/s into an M4A file.
// The encoder lives in the audio module, loaded on the first writer.
class M4AWriter
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr int bitRate = 96000;

    // Writes into `fd`: open for reading and writing, seekable, empty, and still the caller's to
    // close. Throws Error when the encoder cannot start (the audio module is missing).
    explicit M4AWriter(int fd);
    ~M4AWriter();
    M4AWriter(const M4AWriter&) = delete;
    M4AWriter& operator=(const M4AWriter&) = delete;

    // False once writing has failed; nothing more is taken then.
    bool write(const float* samples, qint64 frames);
    // Completes the file; false when it could not be completed. The writer takes nothing after.
    bool finish();

    // The frames taken so far: the length of the file once it is finished.
    qint64 framesWritten() const { return m_frames; }
    double seconds() const { return static_cast<double>(m_frames) / sampleRate; }

private:
    moravelle_m4a_writer* m_writer = nullptr;
    qint64 m_frames = 0;
    bool m_failed = false;
};
