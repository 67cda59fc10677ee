#pragma once

#include <cstdint>

// The audio module's entry points for writing AAC into an M4A file (the module is the one
// vault/files/AudioDurationModule.h names). Plain C across the module's edge.
extern "C" {

struct moravelle_m4a_writer;

// Starts an M4A file of mono AAC at `sample_rate` and `bit_rate` into `fd`, which must be open for
// reading and writing, seekable and empty; the descriptor stays the caller's. Null on failure.
moravelle_m4a_writer* moravelle_m4a_open(int fd, int sample_rate, int bit_rate);
// Encodes `frames` mono float samples; 0 on success, negative once writing failed.
int moravelle_m4a_write(moravelle_m4a_writer* writer, const float* samples, int64_t frames);
// Encodes what is left, completes the file and frees the writer; 0 when the file is complete.
int moravelle_m4a_close(moravelle_m4a_writer* writer);
// Frees the writer without completing the file.
void moravelle_m4a_discard(moravelle_m4a_writer* writer);
}
