#include "services/scanning/recognition/ScanRecognizer.h"

#include "platform/images/ImageCoding.h"
#include "services/scanning/recognition/TextRecognition.h"

#include <algorithm>
#include <exception>

ScanRecognizer ScanRecognizer::standard()
{
    return { [](const QImage& image) { return recognizeText(image); },
             [](const QByteArray& pdf) { return extractPDFText(pdf); } };
}

QString ScanRecognizer::textOf(const ScanItem& item) const
{
    // A recognition that fails reads as no text, like one that finds none.
    try {
        if (item.isPDF)
            return extractPDF ? extractPDF(item.bytes) : QString();
        const QImage image = decodedImage(item.bytes);
        if (image.isNull() || !recognizeImage)
            return {};
        return recognizeImage(image);
    } catch (const std::exception&) {
        return {};
    }
}

QImage ScanRecognizer::decodedImage(const QByteArray& bytes)
{
    // Bounded by pixels first, so that formats that can decode small never hold the whole picture.
    constexpr qint64 maxPixels = qint64(maxImageEdge) * maxImageEdge;
    QImage image = ImageCoding::decodeUpright(bytes, maxPixels);
    if (std::max(image.width(), image.height()) > maxImageEdge)
        image = image.scaled(maxImageEdge, maxImageEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
