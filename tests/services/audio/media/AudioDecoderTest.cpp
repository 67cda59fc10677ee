/*
 * Exercises AudioDecoder on audio encoded in memory and judges it from outside, by the frames it
 * delivers, the position it reports and the pitch of its output. Most tests open a decoder for a
 * chosen rate and channel count, drain it with readAll and pass the result to crossingsPerSecond,
 * where a 440 Hz tone should give 880 because it changes sign twice a cycle. Reading and seeking
 * both move the decoder, so each check of position or of remaining frames depends on the calls
 * before it. PCM cases are compared sample by sample, while compressed formats and changed tempos
 * get a tolerance.
 */
#include "services/audio/media/AudioDecoder.h"

#include "support/AudioTestSupport.h"
#include "support/EncodedAudio.h"
#include "vault/files/AudioDuration.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace audio_decoder_test {

using EncodedAudio::Container;

// Samples are interleaved, so the vector holds frames times channels values; one frame is one
// value for each channel.
struct Decoded
{
    std::vector<float> samples;
    qint64 frames = 0;
};

// Everything the decoder gives from where it stands, a stretch at a time.
Decoded readAll(AudioDecoder& decoder, qint64 stretch = 1000)
{
    // The channel count comes from the decoder itself, so the buffer fits whatever format it was
    // opened with.
    const int channels = decoder.format().channels;
    Decoded out;
    std::vector<float> buffer(size_t(stretch * channels));
    for (;;) {
        const qint64 got = decoder.read(buffer.data(), stretch);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, stretch);
        // Zero is the normal end. A negative count has already failed the check above and must
        // also stop the loop, or it would reach the insert as a backward range.
        if (got <= 0)
            break;
        // Only the first got frames are fresh; a short read leaves older samples in the rest of
        // the buffer.
        out.samples.insert(out.samples.end(), buffer.begin(), buffer.begin() + got * channels);
        out.frames += got;
    }
    return out;
}

// Sign changes of channel 0 per second of output.
double crossingsPerSecond(const Decoded& decoded, int channels, int rate)
{
    // The loop starts at the second frame and steps by whole frames, so each channel 0 sample is
    // compared with the one before it. With no frames the result is 0 / 0, which is not a number
    // and fails the callers' EXPECT_NEAR.
    int crossings = 0;
    for (qint64 i = channels; i < decoded.frames * channels; i += channels)
        crossings += (decoded.samples[size_t(i - channels)] < 0) != (decoded.samples[size_t(i)] < 0);
    return crossings / (double(decoded.frames) / rate);
}

const char* nameOf(Container container)
{
    switch (container) {
    case Container::Wav:
        return "WAV";
    case Container::M4a:
        return "M4A";
    case Container::Mp3:
        return "MP3";
    case Container::Flac:
        return "FLAC";
    }
    return "?";
}

constexpr Container allContainers[] = { Container::Wav, Container::M4a, Container::Mp3, Container::Flac };

// The vault's measure and the decoder agree on each format, and decoding gives that many seconds.
TEST(AudioDecoderTest, DurationsOfEachFormat)
{
    for (const Container container : allContainers) {
        for (const int channels : { 1, 2 }) {
            SCOPED_TRACE(std::string(nameOf(container)) + (channels == 1 ? " mono" : " stereo"));
            // The source is 2.5 s at 44100 Hz, or 110250 frames. The comparisons with 2.5 s are
            // loose, but the decoder's duration must equal the measured one, whatever that turned
            // out to be.
            const QByteArray bytes
                = EncodedAudio::encode(container, EncodedAudio::tone(440, 44100), 2.5, 44100, channels);
            const double measured = AudioDuration::measure(bytes);
            EXPECT_NEAR(measured, 2.5, 0.06);

            const auto decoder = AudioDecoder::open(bytes, { 44100, channels });
            ASSERT_NE(decoder, nullptr);
            EXPECT_DOUBLE_EQ(decoder->duration(), measured);
            EXPECT_EQ(decoder->position(), 0.0);
            const Decoded all = readAll(*decoder);
            EXPECT_NEAR(double(all.frames) / 44100, 2.5, 0.03);
            EXPECT_NEAR(decoder->position(), 2.5, 0.06);
            EXPECT_NEAR(crossingsPerSecond(all, channels, 44100), 880, 10);
            EXPECT_EQ(decoder->read(std::vector<float>(2 * channels).data(), 1), 0) << "the end stays the end";
        }
    }
}

// Asks for another rate and channel count than the source has: 2 s at 8000 Hz mono should come out
// as 2 * 48000 = 96000 stereo frames.
TEST(AudioDecoderTest, ConvertsToTheAskedRateAndChannels)
{
    const QByteArray bytes = AudioTestSupport::wav(2.0, 8000, 1);
    const auto decoder = AudioDecoder::open(bytes, { 48000, 2 });
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->format().sampleRate, 48000);
    EXPECT_EQ(decoder->format().channels, 2);
    // A stretch of 777 frames does not divide 96000, so the reads do not line up with the length
    // and the last one is short.
    const Decoded all = readAll(*decoder, 777);
    EXPECT_NEAR(double(all.frames), 96000, 50);
    float loudest = 0;
    for (qint64 i = 0; i < all.frames; ++i) {
        // A mono source must appear identically on both output channels: frame i sits at 2 * i and
        // 2 * i + 1.
        ASSERT_FLOAT_EQ(all.samples[size_t(2 * i)], all.samples[size_t(2 * i + 1)]);
        loudest = std::max(loudest, std::fabs(all.samples[size_t(2 * i)]));
    }
    // The fixture's tone has an amplitude of 8000 / 32768.
    EXPECT_NEAR(loudest, 8000.0 / 32768, 0.01);
    // Counted against the output rate, the pitch must still be 440 Hz; samples passed on without
    // resampling would sound six times too high.
    EXPECT_NEAR(crossingsPerSecond(all, 2, 48000), 880, 5);
}

TEST(AudioDecoderTest, SeeksAndCountsThePosition)
{
    // Sample-exact in PCM: the samples after a seek are those of the source at that time.
    const int rate = 8000;
    const QByteArray bytes = AudioTestSupport::wav(3.0, rate, 1);
    // The full decode from the start, 24000 frames, serves as the truth for the seek below.
    const auto reference = readAll(*AudioDecoder::open(bytes, { rate, 1 }));
    ASSERT_EQ(reference.frames, 3 * rate);

    const auto decoder = AudioDecoder::open(bytes, { rate, 1 });
    ASSERT_NE(decoder, nullptr);
    std::vector<float> buffer(rate);
    // One second is read first, so the seek starts from the middle of the stream and not from a
    // fresh decoder.
    ASSERT_EQ(decoder->read(buffer.data(), rate), rate);
    EXPECT_NEAR(decoder->position(), 1.0, 1e-9);

    ASSERT_TRUE(decoder->seek(2.25));
    EXPECT_DOUBLE_EQ(decoder->position(), 2.25);
    const Decoded rest = readAll(*decoder);
    // 2.25 s is frame 18000, which leaves 24000 - 18000 = 6000 frames. This must hold before the
    // loop, since it keeps 18000 + i inside the reference.
    ASSERT_EQ(rest.frames, rate * 3 / 4);
    for (qint64 i = 0; i < rest.frames; ++i)
        ASSERT_FLOAT_EQ(rest.samples[size_t(i)], reference.samples[size_t(18000 + i)]) << i;
    EXPECT_NEAR(decoder->position(), 3.0, 1e-9);

    // What a seek is asked for, the position it must then report and the frames left to read from
    // there.
    struct Case
    {
        double asked;
        double position;
        qint64 frames;
    };
    // Times before the start and not-a-number go to 0, and times past the end go to the end, where
    // nothing is left. From 0.5 s there remain 2.5 * 8000 = 20000 frames. The decoder has been
    // drained before each case, so every seek also has to bring it back from its end.
    const Case cases[] = {
        { -5.0, 0.0, 3 * rate },
        { std::nan(""), 0.0, 3 * rate },
        { 99.0, 3.0, 0 },
        { 0.5, 0.5, rate * 5 / 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_TRUE(decoder->seek(c.asked));
        EXPECT_DOUBLE_EQ(decoder->position(), c.position);
        EXPECT_EQ(readAll(*decoder).frames, c.frames);
    }
}

TEST(AudioDecoderTest, SeeksInCompressedFormats)
{
    for (const Container container : { Container::M4a, Container::Mp3, Container::Flac }) {
        SCOPED_TRACE(nameOf(container));
        const QByteArray bytes = EncodedAudio::encode(container, EncodedAudio::tone(440, 44100), 3.0, 44100, 1);
        const auto decoder = AudioDecoder::open(bytes, { 44100, 1 });
        ASSERT_NE(decoder, nullptr);
        ASSERT_TRUE(decoder->seek(2.0));
        EXPECT_DOUBLE_EQ(decoder->position(), 2.0);
        const Decoded rest = readAll(*decoder);
        EXPECT_NEAR(double(rest.frames) / 44100, 1.0, 0.03);
        EXPECT_NEAR(crossingsPerSecond(rest, 1, 44100), 880, 15);
        // The decoder is at its end now; going back to 0 must give the whole 3 s once more.
        ASSERT_TRUE(decoder->seek(0.0));
        EXPECT_NEAR(double(readAll(*decoder).frames) / 44100, 3.0, 0.03);
    }
}

// The tempo shortens the output and keeps the pitch: a 440 Hz tone still crosses zero 880 times a
// second of what is heard.
TEST(AudioDecoderTest, TempoKeepsThePitch)
{
    const int rate = 44100;
    const QByteArray wav = EncodedAudio::encode(Container::Wav, EncodedAudio::tone(440, rate), 4.0, rate, 1);
    const QByteArray m4a = EncodedAudio::encode(Container::M4a, EncodedAudio::tone(440, rate), 4.0, rate, 2);
    for (const QByteArray* bytes : { &wav, &m4a }) {
        for (const double tempo : { 1.5, 2.0, 0.5 }) {
            SCOPED_TRACE(std::string(bytes == &wav ? "WAV" : "M4A") + " at " + std::to_string(tempo));
            const auto decoder = AudioDecoder::open(*bytes, { rate, 2 });
            ASSERT_NE(decoder, nullptr);
            decoder->setTempo(tempo);
            const Decoded all = readAll(*decoder, 4096);
            // Four seconds of source last 4 / 1.5 = 2.67 s, 4 / 2 = 2 s and 4 / 0.5 = 8 s.
            EXPECT_NEAR(double(all.frames) / rate, 4.0 / tempo, 0.1);
            // Merely playing the samples faster would give 1760 crossings at tempo 2 and 440 at
            // tempo 0.5.
            EXPECT_NEAR(crossingsPerSecond(all, 2, rate), 880, 20);
            // The position counts seconds of the source, not of the output, so it ends near 4 at
            // every tempo.
            EXPECT_NEAR(decoder->position(), 4.0, 0.1);
        }
    }
}

// Follows one stream through two tempo changes: 1 s read at tempo 1 reaches 1.0, the next second
// at tempo 2 uses up 2 s and reaches 3.0, and the last second at tempo 1 ends at 4.0.
TEST(AudioDecoderTest, TempoChangesApplyToWhatIsReadNext)
{
    const int rate = 44100;
    const QByteArray bytes = EncodedAudio::encode(Container::Wav, EncodedAudio::tone(440, rate), 4.0, rate, 1);
    const auto decoder = AudioDecoder::open(bytes, { rate, 1 });
    ASSERT_NE(decoder, nullptr);
    std::vector<float> second(rate);
    ASSERT_EQ(decoder->read(second.data(), rate), rate);
    decoder->setTempo(2.0);
    // Changing the tempo must not move the position by itself; only reading does.
    EXPECT_NEAR(decoder->position(), 1.0, 1e-6);
    ASSERT_EQ(decoder->read(second.data(), rate), rate);
    EXPECT_NEAR(decoder->position(), 3.0, 0.1);
    decoder->setTempo(1.0);
    const Decoded rest = readAll(*decoder);
    EXPECT_NEAR(double(rest.frames) / rate, 1.0, 0.1);
    EXPECT_NEAR(decoder->position(), 4.0, 0.05);

    // Out of range and not a number: held to 0.5 to 2, or left as it was.
    ASSERT_TRUE(decoder->seek(0));
    // The 8 is held to 2 and the NaN must leave that 2 in place, so 4 s of source give 2 s. A NaN
    // that reset the tempo to 1 would give 4 s.
    decoder->setTempo(8.0);
    decoder->setTempo(std::nan(""));
    EXPECT_NEAR(double(readAll(*decoder).frames) / rate, 2.0, 0.1);
}

TEST(AudioDecoderTest, RefusesWhatHoldsNoAudio)
{
    EXPECT_EQ(AudioDecoder::open(QByteArray(), { 44100, 2 }), nullptr);
    EXPECT_EQ(AudioDecoder::open(QByteArray("plain words, no sound at all. ").repeated(100), { 44100, 2 }), nullptr);
    // A readable WAV, so the two refusals below can only come from the zero rate and the zero
    // channel count.
    const QByteArray wav = AudioTestSupport::wav(0.5);
    EXPECT_EQ(AudioDecoder::open(wav, { 0, 2 }), nullptr);
    EXPECT_EQ(AudioDecoder::open(wav, { 44100, 0 }), nullptr);
}

} // namespace audio_decoder_test
