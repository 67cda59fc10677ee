/*
 * Holds the one `LazyModule` for audio, built on first call and then shared.
 */
#include "services/audio/media/AudioModule.h"

#include "vault/files/AudioDurationModule.h"

namespace AudioModule {

LazyModule& module()
{
    static LazyModule audio(QStringLiteral(MORAVELLE_AUDIO_MODULE));
    return audio;
}

} // namespace AudioModule
