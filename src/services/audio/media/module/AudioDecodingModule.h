#pragma once

#include <atomic>
#include <cstdint>

// Entry points of the audio module (MORAVELLE_AUDIO_MODULE, beside the duration the vault reads)
// for decoding and waveforms. The bytes stay the caller's: they must outlive a decoder opened on them.

extern "C" {
struct MoravelleAudioDecoder;

// Null when the bytes hold no audio stream that can be decoded.
MoravelleAudioDecoder* moravelle_audio_decoder_open(const unsigned char* data, int64_t size, int sampleRate,
                                                    int channels);
void moravelle_audio_decoder_free(MoravelleAudioDecoder* decoder);
double moravelle_audio_decoder_duration(const MoravelleAudioDecoder* decoder);
double moravelle_audio_decoder_position(const MoravelleAudioDecoder* decoder);
// Interleaved floats at the rate and channel count the decoder was opened with; 0 at the end.
int64_t moravelle_audio_decoder_read(MoravelleAudioDecoder* decoder, float* samples, int64_t frames);
// 1 when the source moved, 0 when it cannot be moved in.
int moravelle_audio_decoder_seek(MoravelleAudioDecoder* decoder, double seconds);
void moravelle_audio_decoder_set_tempo(MoravelleAudioDecoder* decoder, double tempo);

// The peak of channel 0 (within 0 and 1) over each of `count` equal stretches of the decoded
// frames, the stretch being frames / count (at least 1) long; 0 for stretches past the end.
// Returns the number of frames, 0 when nothing can be decoded, -1 once `cancelled` is set.
int64_t moravelle_audio_waveform_peaks(const unsigned char* data, int64_t size, double* peaks, int count,
                                       const std::atomic_bool* cancelled);
}
