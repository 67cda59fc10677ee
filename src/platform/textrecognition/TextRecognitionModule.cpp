// Built as a shared module of its own (see TextRecognitionModule.h), linking Tesseract and nothing
// of ours.
#include "platform/textrecognition/TextRecognitionModule.h"

#include <leptonica/allheaders.h>
#include <memory>
#include <mutex>
#include <string>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

#define MORAVELLE_OCR_EXPORT extern "C" __attribute__((visibility("default")))

// From GCC's OpenMP runtime, which Tesseract links; declared here rather than through omp.h, which a
// clang build would take from another runtime.
extern "C" void omp_set_max_active_levels(int levels);

struct moravelle_ocr_engine
{
    tesseract::TessBaseAPI api;
};

namespace {

// Tesseract's and Leptonica's messages are process-wide settings: set them once, before any
// engine exists, so that nothing they say reaches the program's standard error.
void quietOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        tesseract::TessBaseAPI settings;
        settings.SetVariable("debug_file", "/dev/null");
    });
}

// Each worker thread runs an engine of its own; OpenMP teams inside each would only oversubscribe
// the cores. The program loads libgomp at its start (Qt's hashing library links it), before any
// OMP_THREAD_LIMIT set at run time could count, so parallel regions are switched off instead. The
// setting belongs to the calling thread, hence once per image.
void singleThreaded()
{
    omp_set_max_active_levels(0);
}

} // namespace

MORAVELLE_OCR_EXPORT moravelle_ocr_engine* moravelle_ocr_create(int mode)
{
    try {
        quietOnce();
        std::vector<std::string> names;
        std::vector<std::string> values;
        if (mode == MORAVELLE_OCR_MACHINE_READABLE_ZONE) {
            // The dictionaries are read only while the engine starts: later settings do not count.
            names.insert(names.end(), { "load_system_dawg", "load_freq_dawg", "tessedit_char_whitelist" });
            values.insert(values.end(), { "0", "0", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<" });
        }
        auto engine = std::make_unique<moravelle_ocr_engine>();
        if (engine->api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            return nullptr;
        engine->api.SetPageSegMode(tesseract::PSM_AUTO);
        return engine.release();
    } catch (...) {
        return nullptr;
    }
}

MORAVELLE_OCR_EXPORT void moravelle_ocr_destroy(moravelle_ocr_engine* engine)
{
    delete engine;
}

MORAVELLE_OCR_EXPORT int moravelle_ocr_read_lines(moravelle_ocr_engine* engine, const unsigned char* grey, int width,
                                                  int height, int bytesPerLine, int resolution,
                                                  moravelle_ocr_line_sink sink, void* context)
{
    if (!engine || !grey || width <= 0 || height <= 0 || bytesPerLine < width || !sink)
        return 0;
    tesseract::TessBaseAPI& api = engine->api;
    int read = 0;
    try {
        singleThreaded();
        api.SetImage(grey, width, height, 1, bytesPerLine);
        api.SetSourceResolution(resolution);
        if (api.Recognize(nullptr) == 0) {
            read = 1;
            const std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
            constexpr auto level = tesseract::RIL_TEXTLINE;
            if (line) {
                do {
                    if (line->Empty(level))
                        continue;
                    const std::unique_ptr<char[]> text(line->GetUTF8Text(level));
                    int left = 0, top = 0, right = 0, bottom = 0;
                    if (text && line->BoundingBox(level, &left, &top, &right, &bottom))
                        sink(context, text.get(), left, top, right, bottom);
                } while (line->Next(level));
            }
        }
    } catch (...) {
        read = 0;
    }
    // Drops the image and the results, keeping the loaded model for the next image.
    api.Clear();
    return read;
}
