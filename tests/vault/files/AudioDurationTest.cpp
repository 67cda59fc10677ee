/*
 * Checks that the length of audio held in memory is measured in seconds, and that bytes which are
 * no audio give exactly zero instead of an error. One test goes through AudioDuration::measure,
 * the other loads the module behind it by hand with LazyModule and calls its entry point directly.
 */
#include "vault/files/AudioDuration.h"

#include "common/LazyModule.h"
#include "support/AudioTestSupport.h"
#include "support/CapturedWarnings.h"
#include "vault/files/AudioDurationModule.h"

#include <QFile>
#include <QTemporaryDir>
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

    // The length claimed in the header is false, so no exact value is expected, just a finite one
    // that is not negative.
    const double claimed = AudioDuration::measure(hugeHeader);
    EXPECT_TRUE(std::isfinite(claimed));
    EXPECT_GE(claimed, 0.0);
}

// The reading runs in a module of its own that the vault loads on first use; an unloadable copy
// earlier in the search does not hide the real one.
TEST(AudioDuration, ModuleIsFoundPastAnUnloadableCopy)
{
    QTemporaryDir broken;
    QFile garbage(broken.filePath(QStringLiteral(MORAVELLE_AUDIO_MODULE)));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a shared library");
    garbage.close();

    CapturedWarnings warnings;
    // The broken folder comes first in the search, so the real module is found only if the search
    // goes on after a failed load.
    LazyModule module(QStringLiteral(MORAVELLE_AUDIO_MODULE), QStringList { broken.path() } + LazyModule::defaultFolders());
    auto* read = module.entry<decltype(moravelle_audio_duration)>("moravelle_audio_duration");
    ASSERT_NE(read, nullptr);
    const QByteArray bytes = wav(0.5);
    EXPECT_NEAR(read(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size()), 0.5, 0.01);
    // Skipping the bad copy must stay silent; the single warning counted below then belongs to the
    // missing entry alone.
    EXPECT_TRUE(warnings.all().isEmpty());

    EXPECT_EQ(module.entry<decltype(moravelle_audio_duration)>("no_such_entry"), nullptr);
    ASSERT_EQ(warnings.all().size(), 1);
    EXPECT_TRUE(warnings.all().first().contains(QStringLiteral("no_such_entry")));
}

} // namespace
