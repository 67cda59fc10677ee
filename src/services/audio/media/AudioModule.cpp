#include "services/audio/media/AudioModule.h"

#include "common/LazyModule.h"
#include "vault/files/AudioDurationModule.h"

namespace AudioModule {

void* entry(const char* name)
{
    static LazyModule module(QStringLiteral(MORAVELLE_AUDIO_MODULE));
    return reinterpret_cast<void*>(module.entry<void()>(name));
}

} // namespace AudioModule
