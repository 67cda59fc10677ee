#pragma once

// The entry points of the shared module that reads text with Tesseract. TextRecognizer loads the
// module on the first image it is given, so that Tesseract, Leptonica and their libraries stay out
// of the program's start.
#define MORAVELLE_OCR_MODULE "libmoravelle_ocr.so"

// Modes of an engine: ordinary text with the language's dictionaries, or the characters of a
// machine-readable zone (A to Z, 0 to 9 and "<") without them.
#define MORAVELLE_OCR_TEXT 0
#define MORAVELLE_OCR_MACHINE_READABLE_ZONE 1

extern "C" {
typedef struct moravelle_ocr_engine moravelle_ocr_engine;

// Receives one text line as UTF-8, as the engine gives it, and its box in the image's pixels
// (right and bottom one past the last pixel); valid only during the call.
typedef void (*moravelle_ocr_line_sink)(void* context, const char* text, int left, int top, int right, int bottom);

// An engine with the English model in the given mode; null when the model cannot be loaded. One
// engine serves one thread at a time.
moravelle_ocr_engine* moravelle_ocr_create(int mode);
void moravelle_ocr_destroy(moravelle_ocr_engine* engine);
// Reads an 8-bit grey image and hands each text line to `sink`, in reading order; 0 on failure.
int moravelle_ocr_read_lines(moravelle_ocr_engine* engine, const unsigned char* grey, int width, int height,
                             int bytesPerLine, int resolution, moravelle_ocr_line_sink sink, void* context);
}
