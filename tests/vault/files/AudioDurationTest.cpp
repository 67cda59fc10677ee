#include "vault/files/AudioDuration.h"

#include "support/AudioTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using AudioTestSupport::wav;

TEST(AudioDuration, MeasuresAudioFromMemoryAndGivesZeroForAnythingElse)
{
    QByteArray hugeHeader = wav(0.1);
    // A data chunk that claims far more samples than the file holds.
    hugeHeader[40] = hugeHeader[41] = hugeHeader[42] = hugeHeader[43] = char(0xFF);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        { "mono 8 kHz", wav(1.5), 1.5, 0.01 },
        { "stereo 44.1 kHz", wav(0.25, 44100, 2), 0.25, 0.01 },
        { "empty", QByteArray(), 0.0, 0.0 },
        { "text", QByteArray("this is not audio at all, just words. ").repeated(200), 0.0, 0.0 },
        { "header only", wav(1.0).left(20), 0.0, 0.0 },
        { "zeros", QByteArray(4096, '\0'), 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        const double seconds = AudioDuration::measure(c.bytes);
        EXPECT_NEAR(seconds, c.expected, c.tolerance) << c.name;
    }

    const double claimed = AudioDuration::measure(hugeHeader);
    EXPECT_TRUE(std::isfinite(claimed));
    EXPECT_GE(claimed, 0.0);
}

} // namespace
