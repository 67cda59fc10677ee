#include "vault/files/AudioDuration.h"

#include "common/LazyModule.h"
#include "vault/files/AudioDurationModule.h"

#include <cmath>

namespace AudioDuration {

double measure(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return 0.0;
    static LazyModule module(QStringLiteral(MORAVELLE_AUDIO_MODULE));
    // Without the module no audio can be read, as with bytes that hold none.
    static auto* const read = module.entry<decltype(moravelle_audio_duration)>("moravelle_audio_duration");
    if (!read)
        return 0.0;
    const double result = read(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return std::isfinite(result) && result > 0.0 ? result : 0.0;
}

} // namespace AudioDuration
