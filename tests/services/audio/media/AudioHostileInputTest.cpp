/*
 * Feeds damaged, truncated and contradictory audio bytes to the type sniffer, the duration
 * measure, the decoder and the waveform, and checks that each comes back with a usable result.
 * Small helpers patch header fields or produce repeatable noise, and a table pairs each broken
 * input with the longest stream it may yield. Every case then goes through the four readers in
 * turn. A refusal by the decoder is an accepted answer; an endless stream or a value that is not
 * finite is not.
 */
#include "services/audio/media/AudioDecoder.h"
#include "services/audio/media/AudioType.h"
#include "services/audio/media/AudioWaveform.h"
#include "support/AudioTestSupport.h"
#include "support/EncodedAudio.h"
#include "vault/files/AudioDuration.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace audio_hostile_input_test {

using EncodedAudio::Container;

// Works on its own copy: taking the mutable data pointer detaches the shared bytes, so the
// caller's array stays intact and calls can be nested to patch several fields. The four bytes from
// offset on must lie inside the array. WAV header numbers are little-endian.
QByteArray withUint32(QByteArray bytes, qsizetype offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

// The same for two-byte fields such as the channel count at 22 or the bits per sample at 34.
QByteArray withUint16(QByteArray bytes, qsizetype offset, quint16 value)
{
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

// The fixed seed yields the same bytes on each run, so a failing case can be repeated.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(size, '\0');
    for (char& byte : out)
        byte = char(random.bounded(256));
    return out;
}

// Damaged, cut or lying files: every reader ends with a clear answer, a finite duration, a bounded
// stream and a waveform of readable or unreadable bars, never a crash or a hang.
TEST(AudioHostileInputTest, EveryReaderEndsCleanly)
{
    // One second at 8 kHz; the PCM header's fields sit at fixed offsets.
    const QByteArray wav = AudioTestSupport::wav(1.0);
    const QByteArray m4a = EncodedAudio::encode(Container::M4a, EncodedAudio::tone(440, 44100), 1.0, 44100, 1);
    const QByteArray mp3 = EncodedAudio::encode(Container::Mp3, EncodedAudio::tone(440, 44100), 1.0, 44100, 1);
    const QByteArray flac = EncodedAudio::encode(Container::Flac, EncodedAudio::tone(440, 44100), 1.0, 44100, 1);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        // The most seconds a decoder may give; the real content, whatever the header claims.
        double longest;
    };
    QByteArray m4aWrongBox = m4a;
    // The new name is as long as the old one, so sizes and offsets elsewhere in the file still
    // hold and only the index box goes unrecognised.
    m4aWrongBox.replace("moov", "moox");
    // The limits follow from the bytes present. 8000 samples relabelled as 100 Hz last 80 s, and a
    // cut at 45 bytes leaves one byte after the 44-byte header, half a 16-bit sample. The float
    // case repeats a NaN and an infinity, 8 bytes a pair, to make the 800 bytes its header states.
    const Case cases[] = {
        { "WAV cut in half", wav.left(wav.size() / 2), 0.5 },
        { "WAV cut inside a sample", wav.left(45), 0.0 },
        { "WAV whose header claims 4 GB", withUint32(withUint32(wav, 4, 0xFFFFFFFF), 40, 0xFFFFFFFF), 1.0 },
        { "WAV with no samples", withUint32(wav.left(44), 40, 0), 0.0 },
        { "WAV with a rate of 0", withUint32(wav, 24, 0), 1.0 },
        { "WAV with a rate of 2 GHz", withUint32(withUint32(wav, 24, 2000000000), 28, 4000000000u), 1.0 },
        { "WAV with a rate of 100 Hz", withUint32(withUint32(wav, 24, 100), 28, 200), 80.0 },
        { "WAV with no channels", withUint16(wav, 22, 0), 1.0 },
        { "WAV with 1000 channels", withUint16(wav, 22, 1000), 1.0 },
        { "WAV of 0 bits a sample", withUint16(wav, 34, 0), 1.0 },
        { "WAV of float samples that are not numbers",
          withUint16(withUint16(withUint32(wav.left(44) + QByteArray("\xff\xff\xff\x7f\0\0\x80\x7f", 8).repeated(100),
                                           40, 800),
                                34, 32),
                     20, 3),
          1.0 },
        { "WAVE changed", QByteArray(wav).replace("WAVE", "WAVX"), 1.0 },
        { "M4A cut in half", m4a.left(m4a.size() / 2), 1.0 },
        { "M4A without its index", m4aWrongBox, 1.0 },
        { "M4A of a type box alone", m4a.left(32), 0.0 },
        { "MP3 cut in half", mp3.left(mp3.size() / 2), 0.6 },
        { "MP3 of stray bytes after its tag", mp3.left(10) + randomBytes(4000, 1), 1.0 },
        { "FLAC cut in half", flac.left(flac.size() / 2), 0.6 },
        { "FLAC with its stream info spoilt", QByteArray(flac).replace(8, 20, QByteArray(20, '\xff')), 1.0 },
        { "random bytes", randomBytes(20000, 7), 1.0 },
        { "zeros", QByteArray(20000, '\0'), 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The type itself does not matter here; the call only has to return.
        sniffAudioType(c.bytes);

        const double duration = AudioDuration::measure(c.bytes);
        EXPECT_TRUE(std::isfinite(duration));
        EXPECT_GE(duration, 0.0);

        // Null means the decoder refused the input, which is fine. What it does accept is
        // converted to 8000 Hz mono, so frames and samples are the same count below.
        if (const auto decoder = AudioDecoder::open(c.bytes, { 8000, 1 })) {
            EXPECT_TRUE(std::isfinite(decoder->duration()));
            EXPECT_GE(decoder->duration(), 0.0);
            std::vector<float> buffer(4096);
            qint64 frames = 0;
            while (const qint64 got = decoder->read(buffer.data(), 4096)) {
                frames += got;
                // Turns a stream without end into a failure. The extra 0.1 s is slack: a limit of
                // 0.5 s allows 0.6 * 8000 = 4800 frames.
                ASSERT_LE(frames, (c.longest + 0.1) * 8000);
                for (qint64 i = 0; i < got; ++i)
                    ASSERT_TRUE(std::isfinite(buffer[size_t(i)]));
            }
            EXPECT_TRUE(std::isfinite(decoder->position()));
            // The result is ignored because a damaged file may be unable to seek. Seeking and
            // changing the tempo after the end must still leave a decoder that can be read until
            // it stops.
            decoder->seek(0.5);
            decoder->setTempo(2.0);
            while (decoder->read(buffer.data(), 4096) > 0) { }
        }

        const QList<double> bars = AudioWaveform::samples(c.bytes, 90);
        ASSERT_EQ(bars.size(), 90);
        // Either the whole list is the unreadable mark, or each bar must lie between lowestBar and
        // 1.
        if (bars != QList<double>(90, AudioWaveform::unreadableBar)) {
            for (const double bar : bars) {
                EXPECT_GE(bar, AudioWaveform::lowestBar);
                EXPECT_LE(bar, 1.0);
            }
        }
    }
}

} // namespace audio_hostile_input_test
