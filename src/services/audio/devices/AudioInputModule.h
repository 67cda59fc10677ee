#pragma once

#include "services/audio/devices/AudioInput.h"

// The audio devices module's entry point for microphones, loaded on first use so that Qt
// Multimedia stays out of the program's start.
#ifndef MORAVELLE_AUDIO_DEVICES_MODULE
#define MORAVELLE_AUDIO_DEVICES_MODULE "libmoravelle_audio_devices.so"
#endif

extern "C" {
// A new input on the system's microphones, owned by the caller.
AudioInput* moravelle_audio_input_create();
}
