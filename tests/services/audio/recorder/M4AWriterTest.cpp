#include "services/audio/recorder/M4AWriter.h"

#include "services/audio/media/AudioDecoder.h"
#include "vault/files/AudioDuration.h"

#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace M4AWriterTests {

// Chunks of uneven sizes, as a device delivers them, end as one M4A file of the length fed.
TEST(M4AWriterTest, WritesAnM4AFileOfTheFramesFed)
{
    const struct
    {
        const char* name;
        qint64 frames;
    } cases[] = { { "a few chunks", 44100 * 2 + 123 }, { "less than one AAC frame", 700 }, { "ten seconds", 441000 } };
    for (const auto& c : cases) {
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        M4AWriter writer(file.handle());
        std::vector<float> tone(4410 + 17);
        qint64 fed = 0;
        while (fed < c.frames) {
            const qint64 count = std::min<qint64>(static_cast<qint64>(tone.size()), c.frames - fed);
            for (qint64 i = 0; i < count; ++i)
                tone[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * (fed + i) / 44100));
            ASSERT_TRUE(writer.write(tone.data(), count)) << c.name;
            fed += count;
        }
        EXPECT_EQ(writer.framesWritten(), c.frames) << c.name;
        ASSERT_TRUE(writer.finish()) << c.name;
        EXPECT_FALSE(writer.write(tone.data(), 1)) << c.name << ": nothing after the end";

        file.seek(0);
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.mid(4, 4), "ftyp") << c.name;
        EXPECT_NEAR(AudioDuration::measure(bytes), static_cast<double>(c.frames) / 44100, 0.001) << c.name;

        // And it plays back: the player's decoder gives the tone, as long as it was fed.
        const auto decoder = AudioDecoder::open(bytes, { 44100, 1 });
        ASSERT_TRUE(decoder) << c.name;
        EXPECT_NEAR(decoder->duration(), static_cast<double>(c.frames) / 44100, 0.001) << c.name;
        std::vector<float> played(4096);
        qint64 frames = 0;
        double energy = 0;
        while (const qint64 read = decoder->read(played.data(), static_cast<qint64>(played.size()))) {
            for (qint64 i = 0; i < read; ++i)
                energy += double(played[static_cast<size_t>(i)]) * played[static_cast<size_t>(i)];
            frames += read;
        }
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(c.frames), 1024) << c.name;
        // A sine of amplitude 0.5 has an RMS of 0.354, once past the encoder's first frame.
        if (c.frames >= 44100) {
            EXPECT_NEAR(std::sqrt(energy / double(std::max<qint64>(frames, 1))), 0.354, 0.05) << c.name;
        }
    }
}

} // namespace M4AWriterTests
