#pragma once

#include <cstdint>

// The entry points of the shared module that decodes HEIF through libheif. HeifImage loads the
// module on the first image it is asked about, so that libheif and its codecs stay out of the
// program's start.
#define MORAVELLE_HEIF_MODULE "libmoravelle_heif.so"

extern "C" {
// Receives the decoded primary image; the plane is valid only during the call.
typedef void (*moravelle_heif_sink)(void* context, const unsigned char* plane, int width, int height, int stride,
                                    int alpha);

// 1 when the bytes start like a HEIF file that libheif can decode.
int moravelle_heif_is_supported(const unsigned char* data, int64_t size);
// Decodes the primary image into `sink` as 8-bit RGB or RGBA; 0 without calling it on any failure,
// for an image of more than `maxPixels`, or for coded pictures larger than the header says.
int moravelle_heif_decode(const unsigned char* data, int64_t size, int upright, int64_t maxPixels,
                          moravelle_heif_sink sink, void* context);
// Width and height as stored, before rotation; 0 when unknown.
int moravelle_heif_stored_size(const unsigned char* data, int64_t size, int* width, int* height);
}
