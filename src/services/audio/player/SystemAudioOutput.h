#pragma once

#include "services/audio/player/AudioOutput.h"

#include <memory>

// The speakers: the default output device through the audio devices module, loaded on first use.
namespace SystemAudioOutput {

// Null when the module cannot be loaded. Made and used on a thread with a Qt event loop.
std::unique_ptr<AudioOutput> make();

} // namespace SystemAudioOutput
