#include "services/scanning/recognition/ScanRecognizer.h"

#include "platform/decoding/DecodeError.h"
#include "platform/decoding/GuardedDecoder.h"
#include "services/scanning/recognition/TextRecognition.h"

#include <QCoreApplication>
#include <exception>

ScanRecognizer ScanRecognizer::standard()
{
    return { [](const QImage& image) { return recognizeText(image); },
             [](const QByteArray& pdf) { return extractPDFText(pdf); } };
}

ScanReading ScanRecognizer::read(const ScanItem& item) const
{
    try {
        if (item.isPDF)
            return { extractPDF ? extractPDF(item.bytes) : QString(), {} };
        const QImage image = decodeImage ? decodeImage(item.bytes) : decodedImage(item.bytes);
        if (image.isNull() || !recognizeImage)
            return {};
        return { recognizeImage(image), {} };
    } catch (const DecodeError& error) {
        return { {}, error.message(item.name.isEmpty() ? QCoreApplication::translate("ScanRecognizer", "Scan")
                                                       : item.name) };
    } catch (const std::exception&) {
        // Any other failure reads as no text, like a recognition that finds none.
        return {};
    }
}

QImage ScanRecognizer::decodedImage(const QByteArray& bytes)
{
    // Bounded by pixels first, so that formats that can decode small never hold the whole picture.
    return GuardedDecoder::decodeImage(bytes, maxImageEdge, qint64(maxImageEdge) * maxImageEdge);
}
