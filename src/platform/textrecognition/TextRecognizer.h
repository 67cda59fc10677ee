#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

struct RecognizedLine
{
    QString text;
    // In the image's pixels.
    QRect box;
};

enum class RecognitionMode
{
    // Ordinary text, with the language's dictionaries.
    text,
    // The lines of a machine-readable zone: no dictionaries, only A to Z, 0 to 9 and "<".
    machineReadableZone,
};

// Text recognition on the device, through Tesseract's English model. Each thread that recognises
// keeps one engine per mode for its life, so run it on worker threads, never on the GUI thread.
class TextRecognizer
{
public:
    // The lines read in `image`, in reading order, each without its line break; lines empty after
    // stripping are left out. Never fails: a module or model that cannot be loaded gives no lines
    // (logged once).
    static QList<RecognizedLine> recognizeLines(const QImage& image, RecognitionMode mode);
};
