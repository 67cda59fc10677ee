#include "platform/textrecognition/TextRecognizer.h"

#include "common/LazyModule.h"
#include "platform/textrecognition/TextRecognitionModule.h"

#include <QDebug>
#include <QPainter>
#include <atomic>

namespace {

// Tesseract is loaded on first use. Without the module every image reads as one without text.
struct Entries
{
    decltype(&moravelle_ocr_create) create = nullptr;
    decltype(&moravelle_ocr_destroy) destroy = nullptr;
    decltype(&moravelle_ocr_read_lines) readLines = nullptr;
};

const Entries& entries()
{
    static const Entries loaded = [] {
        // Where libgomp is not loaded yet, it reads this as it loads with Tesseract; the module also
        // switches OpenMP's parallel regions off for the case where it is.
        qputenv("OMP_THREAD_LIMIT", "1");
        static LazyModule module(QStringLiteral(MORAVELLE_OCR_MODULE));
        Entries found { module.entry<decltype(moravelle_ocr_create)>("moravelle_ocr_create"),
                        module.entry<decltype(moravelle_ocr_destroy)>("moravelle_ocr_destroy"),
                        module.entry<decltype(moravelle_ocr_read_lines)>("moravelle_ocr_read_lines") };
        return found.create && found.destroy && found.readLines ? found : Entries {};
    }();
    return loaded;
}

// The engines of one thread, created on its first image of each mode and kept until it ends:
// loading the model is a large part of reading a short text.
class ThreadEngines
{
public:
    ThreadEngines() = default;
    ThreadEngines(const ThreadEngines&) = delete;
    ThreadEngines& operator=(const ThreadEngines&) = delete;
    ~ThreadEngines()
    {
        for (moravelle_ocr_engine* engine : m_engines) {
            if (engine)
                entries().destroy(engine);
        }
    }

    moravelle_ocr_engine* engine(RecognitionMode mode)
    {
        const int index = mode == RecognitionMode::machineReadableZone ? 1 : 0;
        if (!m_tried[index]) {
            m_tried[index] = true;
            const Entries& ocr = entries();
            if (ocr.create)
                m_engines[index] = ocr.create(index == 1 ? MORAVELLE_OCR_MACHINE_READABLE_ZONE : MORAVELLE_OCR_TEXT);
            static std::atomic_bool warned = false;
            if (ocr.create && !m_engines[index] && !warned.exchange(true))
                qWarning() << "Text recognition is unavailable: the English model could not be loaded";
        }
        return m_engines[index];
    }

private:
    moravelle_ocr_engine* m_engines[2] = {};
    bool m_tried[2] = {};
};

// The engine thresholds a grey image; transparent parts count as white paper, as on screen.
QImage greyOnWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque.convertToFormat(QImage::Format_Grayscale8);
}

void appendLine(void* context, const char* text, int left, int top, int right, int bottom)
{
    QString line = QString::fromUtf8(text);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return;
    static_cast<QList<RecognizedLine>*>(context)->append({ line, QRect(left, top, right - left, bottom - top) });
}

// The engine's size estimates assume a scan; the images we read have no reliable resolution.
constexpr int assumedResolution = 300;

} // namespace

QList<RecognizedLine> TextRecognizer::recognizeLines(const QImage& image, RecognitionMode mode)
{
    QList<RecognizedLine> lines;
    if (image.isNull())
        return lines;
    thread_local ThreadEngines engines;
    moravelle_ocr_engine* engine = engines.engine(mode);
    if (!engine)
        return lines;
    const QImage grey = greyOnWhite(image);
    if (grey.isNull())
        return lines;
    if (!entries().readLines(engine, grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()),
                             assumedResolution, &appendLine, &lines))
        return {};
    return lines;
}
