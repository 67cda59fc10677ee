/*
 * Looks up the module's create function once per process, so a failed lookup gives null on later
 * calls too; the caller owns the output returned.
 */
#include "services/audio/player/SystemAudioOutput.h"

#include "common/LazyModule.h"
#include "services/audio/devices/AudioOutputDevice.h"

namespace SystemAudioOutput {

std::unique_ptr<AudioOutput> make()
{
    static LazyModule module(QString::fromLatin1(AudioOutputDevice::moduleName));
    static auto* const create = module.entry<decltype(moravelle_audio_output_create)>(AudioOutputDevice::entryName);
    if (!create)
        return nullptr;
    return std::unique_ptr<AudioOutput>(create());
}

} // namespace SystemAudioOutput
