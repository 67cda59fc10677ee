#pragma once

#include "services/audio/player/AudioOutput.h"

// The entry point of the audio devices module for the speakers: Qt Multimedia stays out of the
// program until the first item plays.
namespace AudioOutputDevice {
inline constexpr char moduleName[] = "libmoravelle_audio_devices.so";
inline constexpr char entryName[] = "moravelle_audio_output_create";
} // namespace AudioOutputDevice

extern "C" {
// A new output on the default output device, for the caller to delete; made and used on a thread
// with a Qt event loop. Never null: without a device, its `start` fails.
AudioOutput* moravelle_audio_output_create();
}
