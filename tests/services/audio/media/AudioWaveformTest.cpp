/*
 * Checks the bars that AudioWaveform::samples draws from audio bytes: the peak of channel 0 in
 * equal stretches of frames, divided by the loudest peak and raised to at least lowestBar.
 * Hand-made WAV files, built by wavOf from chosen sample values, pin down the stretch boundaries,
 * the scaling and the choice of channel. For compressed formats barsByTheRule computes the
 * expected bars from decoded samples. Bytes that cannot be read give unreadableBar throughout, and
 * a cancelled run gives an empty list.
 */
#include "services/audio/media/AudioWaveform.h"

#include "services/audio/media/AudioDecoder.h"
#include "support/AudioTestSupport.h"
#include "support/EncodedAudio.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace audio_waveform_test {

using AudioWaveform::lowestBar;
using AudioWaveform::unreadableBar;
using EncodedAudio::Container;

// A 16-bit mono WAV of the given samples; each survives the trip to within 1 / 32767.
QByteArray wavOf(const std::vector<double>& values, int rate = 8000, int channels = 1,
                 const EncodedAudio::Signal& otherChannels = EncodedAudio::silence())
{
    // Channel 0 plays the given values, one per frame, and the other channels follow their own
    // signal, so a test can make them differ.
    return EncodedAudio::encode(
        Container::Wav,
        [&](int channel, qint64 frame) { return channel == 0 ? values[size_t(frame)] : otherChannels(channel, frame); },
        qint64(values.size()), rate, channels);
}

void expectBars(const QList<double>& bars, const std::vector<double>& expected)
{
    // Stops before any index can run past the shorter list. The 1e-3 allowed per bar is well above
    // the rounding of 16-bit samples.
    ASSERT_EQ(bars.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(bars[qsizetype(i)], expected[i], 1e-3) << "bar " << i;
}

// The bars as the rule draws them from samples of channel 0.
std::vector<double> barsByTheRule(const std::vector<float>& samples, int n)
{
    const qint64 frames = qint64(samples.size());
    // Whole division, so up to n - 1 frames at the end go unused. The minimum of 1 covers fewer
    // frames than bars: with 6 frames and 90 bars, bars 6 to 89 find no frame and keep a peak of
    // 0.
    const qint64 step = std::max<qint64>(frames / n, 1);
    std::vector<double> peaks(size_t(n), 0.0);
    for (qint64 i = 0; i < n; ++i) {
        for (qint64 f = i * step; f < std::min(i * step + step, frames); ++f)
            peaks[size_t(i)] = std::max(peaks[size_t(i)], double(std::fabs(samples[size_t(f)])));
    }
    // Needs n of at least 1, as an empty list has no largest element. If every peak is 0 there is
    // nothing to divide by, so silence becomes lowestBar.
    const double loudest = *std::max_element(peaks.begin(), peaks.end());
    for (double& peak : peaks)
        peak = loudest > 0 ? std::max(peak / loudest, lowestBar) : lowestBar;
    return peaks;
}

TEST(AudioWaveformTest, SilenceAndUnreadableBytes)
{
    expectBars(AudioWaveform::samples(wavOf(std::vector<double>(8000, 0.0)), 90), std::vector<double>(90, lowestBar));
    // The last input is a real WAV cut at 30 bytes, inside its header.
    for (const QByteArray& bytes :
         { QByteArray(), QByteArray("no audio in here. ").repeated(50), AudioTestSupport::wav(1.0).left(30) })
        expectBars(AudioWaveform::samples(bytes, 90), std::vector<double>(90, unreadableBar));
    // The count is at least 1.
    expectBars(AudioWaveform::samples(QByteArray(), 0), { unreadableBar });
}

TEST(AudioWaveformTest, FewerFramesThanBarsGiveOneBarEach)
{
    // The loudest value is 0.5, so 0.1 becomes 0.2, 0.25 becomes 0.5 and 0.04 becomes 0.08. The
    // -0.02 would give 0.04 and is raised to lowestBar, as are the zero and the 84 bars without a
    // frame.
    const std::vector<double> values = { 0.1, -0.5, 0.25, 0.0, -0.02, 0.04 };
    std::vector<double> expected(90, lowestBar);
    expected[0] = 0.2;
    expected[1] = 1.0;
    expected[2] = 0.5;
    expected[5] = 0.08;
    expectBars(AudioWaveform::samples(wavOf(values), 90), expected);
}

// Bars are `frames / n` frames long; what lies past n of them is never looked at.
TEST(AudioWaveformTest, EqualStretchesOfFrames)
{
    // Places one loud sample among quiet ones and names the bar that must show it. Bar 4 covers
    // frames 44 to 54 and bar 5 starts at 55.
    struct Case
    {
        const char* name;
        int spikeAt;
        int loudBar; // -1: no bar holds the spike
    };
    // 1000 frames in 90 bars: 11 frames each, 990 covered.
    const Case cases[] = {
        { "first frame", 0, 0 },           { "last frame of bar 4", 54, 4 }, { "first frame of bar 5", 55, 5 },
        { "last frame covered", 989, 89 }, { "past the last bar", 995, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> values(1000, 0.1);
        // Negative, so the peak has to be taken from the absolute value.
        values[size_t(c.spikeAt)] = -0.9;
        // With the spike inside a bar, the quiet bars drop to 0.1 / 0.9 = 0.11. With the spike at
        // frame 995 the loudest covered value is 0.1 itself, so each bar is 1; a spike that still
        // counted towards the scaling would show here.
        std::vector<double> expected(90, c.loudBar < 0 ? 1.0 : 0.1 / 0.9);
        if (c.loudBar >= 0)
            expected[size_t(c.loudBar)] = 1.0;
        expectBars(AudioWaveform::samples(wavOf(values), 90), expected);
    }
}

TEST(AudioWaveformTest, OnlyChannelZeroCounts)
{
    // This tone goes on channel 1 only. If it were mixed in, the silent channel 0 would no longer
    // give the lowest bars.
    const auto loud = EncodedAudio::tone(440, 8000, 0.9);
    expectBars(AudioWaveform::samples(wavOf(std::vector<double>(8000, 0.0), 8000, 2, loud), 90),
               std::vector<double>(90, lowestBar));

    // 900 frames make 90 bars of 10 frames. Only the last frame of each stretch is non-zero,
    // rising from 0.01 to 0.90, so bar i should be (i + 1) / 90 and stretches shifted by a frame
    // would change the result.
    std::vector<double> ramp(900);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (i % 10 == 9) ? double(i / 10 + 1) / 100 : 0.0;
    std::vector<double> expected(90);
    for (size_t i = 0; i < 90; ++i)
        expected[i] = std::max(double(i + 1) / 90, lowestBar);
    expectBars(AudioWaveform::samples(wavOf(ramp, 8000, 2, loud), 90), expected);
}

// In compressed formats the bars are those of the decoded samples, whatever the packets declare.
TEST(AudioWaveformTest, CompressedFormatsMatchTheirDecodedSamples)
{
    const int rate = 44100;
    // Bursts of a tone that grow louder, so that every bar differs.
    const EncodedAudio::Signal bursts = [rate](int, qint64 frame) {
        const double seconds = double(frame) / rate;
        // Each 0.37 s begins with a burst of 0.2 s, whose level climbs from 0.1 towards 0.9 over
        // the 3.1 s; between bursts the tone stays at 0.02.
        const double envelope = std::fmod(seconds, 0.37) < 0.2 ? 0.1 + 0.8 * seconds / 3.1 : 0.02;
        return envelope * std::sin(2 * M_PI * 300 * seconds);
    };
    for (const Container container : { Container::M4a, Container::Mp3, Container::Flac, Container::Wav }) {
        SCOPED_TRACE(int(container));
        // The 37 extra frames keep the source length from dividing evenly into 90 bars.
        const QByteArray bytes = EncodedAudio::encode(container, bursts, qint64(3.1 * rate) + 37, rate, 1);
        // Opened at the rate and channel count of the source, so that no conversion alters the
        // peaks being compared.
        const auto decoder = AudioDecoder::open(bytes, { rate, 1 });
        ASSERT_NE(decoder, nullptr);
        std::vector<float> samples;
        std::vector<float> buffer(4096);
        while (const qint64 got = decoder->read(buffer.data(), 4096))
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + got);
        expectBars(AudioWaveform::samples(bytes, 90), barsByTheRule(samples, 90));
    }
}

TEST(AudioWaveformTest, StopsWhenCancelled)
{
    const QByteArray bytes = EncodedAudio::encode(Container::M4a, EncodedAudio::tone(440, 44100), 2.0, 44100, 1);
    // The flag is set before the call, so the result must be empty, which differs from the 90
    // unreadable bars of bad input. The same bytes with the flag cleared give the full count.
    std::atomic_bool cancelled = true;
    EXPECT_TRUE(AudioWaveform::samples(bytes, 90, &cancelled).isEmpty());
    cancelled = false;
    EXPECT_EQ(AudioWaveform::samples(bytes, 90, &cancelled).size(), 90);
}

} // namespace audio_waveform_test
