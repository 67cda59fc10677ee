#pragma once

#include <cstdint>

// The entry point of the shared module that reads audio with FFmpeg. The vault loads the module on
// the first duration it reads, so that FFmpeg's libraries stay out of the program's start.
#define MORAVELLE_AUDIO_MODULE "libmoravelle_audio.so"

extern "C" {
// Seconds of audio in the `size` bytes at `data`; 0 when they hold no readable audio stream.
double moravelle_audio_duration(const unsigned char* data, int64_t size);
}
