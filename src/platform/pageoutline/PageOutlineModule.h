#pragma once

#include <cstdint>

// The entry point of the shared module that finds page outlines with OpenCV. PageOutlineDetector
// loads the module on the first image it is asked about, so that OpenCV stays out of the program's
// start.
#define MORAVELLE_OUTLINE_MODULE "libmoravelle_outline.so"

extern "C" {
// Looks for the outline of a page in an 8-bit grey image. On 1, `corners` holds x and y of the
// top-left, top-right, bottom-right and bottom-left corners in the image's pixels (origin at the
// top left), and `confidence` a value from 0 to 1. 0 when nothing that could be a page was found.
int moravelle_outline_detect(const unsigned char* grey, int width, int height, int stride, double* corners,
                             double* confidence);
}
