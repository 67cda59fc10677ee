#pragma once

#include <cstdint>

// The entry points of the shared module that reads PDF through Qt PDF. PdfReader loads the module on
// the first document it is asked to open, so that Qt PDF and its renderer stay out of the program's
// start.
#define MORAVELLE_PDF_MODULE "libmoravelle_pdf.so"

extern "C" {
typedef struct moravelle_pdf_document moravelle_pdf_document;

// Receive a page's text as UTF-16, and a drawn page as opaque 32-bit pixels (0xffRRGGBB); the
// buffers are valid only during the call.
typedef void (*moravelle_pdf_text_sink)(void* context, const uint16_t* text, int64_t length);
typedef void (*moravelle_pdf_image_sink)(void* context, const unsigned char* pixels, int width, int height, int stride);

// The document in `data`, read in place: the bytes must outlive it. Null when they are no PDF that
// opens (damaged beyond repair, encrypted, without pages); then `needsPassword` (when given) tells
// whether it was refused for want of a password.
moravelle_pdf_document* moravelle_pdf_open(const unsigned char* data, int64_t size, int* needsPassword);
void moravelle_pdf_close(moravelle_pdf_document* document);
int moravelle_pdf_page_count(moravelle_pdf_document* document);
// The page's size in points; 0 for a page that does not exist.
int moravelle_pdf_page_size(moravelle_pdf_document* document, int page, double* width, double* height);
// The page's own text as the renderer extracts it; 0 for a page that does not exist.
int moravelle_pdf_page_text(moravelle_pdf_document* document, int page, moravelle_pdf_text_sink sink, void* context);
// The page drawn at width x height on white; 0 without calling `sink` when it cannot be drawn or has
// more than `maxPixels` pixels.
int moravelle_pdf_render(moravelle_pdf_document* document, int page, int width, int height, int64_t maxPixels,
                         moravelle_pdf_image_sink sink, void* context);
}
