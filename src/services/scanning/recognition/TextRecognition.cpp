#include "services/scanning/recognition/TextRecognition.h"

#include "platform/decoding/GuardedDecoder.h"

QStringList readTextLines(const QImage& image)
{
    return GuardedDecoder::recognizeLines(image);
}

QString recognizeText(const QImage& image, const TextLineReader& readLines)
{
    return readLines(image).join(QLatin1Char('\n'));
}

QString extractPDFText(const QByteArray& bytes, const TextLineReader& readLines)
{
    const QString ownText = GuardedDecoder::pdfText(bytes, maxPDFPages, maxTextLength).trimmed();
    if (!ownText.isEmpty())
        return ownText;

    // A scan: each page is drawn, read and let go before the next, so one page image at a time. A
    // page is drawn no larger than a photo is read, so that one page cannot take gigabytes.
    QStringList pageTexts;
    qsizetype length = 0;
    GuardedDecoder::renderPdfPages(bytes, maxPDFPages, 2, maxPageSide, [&](const QImage& image) {
        if (length >= maxTextLength)
            return;
        pageTexts << recognizeText(image, readLines);
        length += pageTexts.last().size() + 2;
    });
    return pageTexts.join(QStringLiteral("\n\n")).left(maxTextLength);
}
