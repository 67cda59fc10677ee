// Audio arrives from any file the user imports, from restores and from the phone; the format is
// sniffed, the duration measured, the bytes decoded for playing and for the waveform, all in
// memory. Each must end with an answer, however the bytes lie.
#include "FuzzSupport.h"
#include "services/audio/media/AudioDecoder.h"
#include "services/audio/media/AudioType.h"
#include "services/audio/media/AudioWaveform.h"
#include "vault/files/AudioDuration.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    sniffAudioType(bytes);

    const double duration = AudioDuration::measure(bytes);
    FUZZ_CHECK(std::isfinite(duration) && duration >= 0);

    // A bounded decode: the first stretch, a seek and a stretch at another tempo.
    if (const auto decoder = AudioDecoder::open(bytes, { 8000, 2 })) {
        FUZZ_CHECK(std::isfinite(decoder->duration()) && decoder->duration() >= 0);
        std::vector<float> buffer(2 * 4096);
        for (int turn = 0; turn < 4; ++turn) {
            if (turn == 2) {
                decoder->seek(decoder->duration() / 2);
                decoder->setTempo(1.5);
            }
            const qint64 got = decoder->read(buffer.data(), 4096);
            FUZZ_CHECK(got >= 0 && got <= 4096);
            const double position = decoder->position();
            FUZZ_CHECK(std::isfinite(position) && position >= 0);
        }
    }

    const QList<double> bars = AudioWaveform::samples(bytes, 90);
    FUZZ_CHECK(bars.size() == 90);
    if (bars != QList<double>(90, AudioWaveform::unreadableBar)) {
        for (const double bar : bars)
            FUZZ_CHECK(bar >= AudioWaveform::lowestBar && bar <= 1.0);
    }
    return 0;
}
