#include "services/scanning/recognition/TextRecognition.h"

#include "platform/pdf/PdfReader.h"
#include "platform/textrecognition/TextRecognizer.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A page box may be of any size; a page is drawn no larger than this on its longer side, as photos
// are read, so that one page cannot take gigabytes.
constexpr double maxPageSide = 4000;

// Twice the page's size in points, within maxPageSide; invalid for a page of no usable size.
QSize renderedSize(QSizeF points)
{
    if (!std::isfinite(points.width()) || !std::isfinite(points.height()) || points.width() <= 0
        || points.height() <= 0)
        return {};
    QSizeF pixels = points * 2;
    const double longer = std::max(pixels.width(), pixels.height());
    if (longer > maxPageSide)
        pixels *= maxPageSide / longer;
    return { std::max(1, int(std::lround(pixels.width()))), std::max(1, int(std::lround(pixels.height()))) };
}

} // namespace

QStringList readTextLines(const QImage& image)
{
    QStringList texts;
    for (const RecognizedLine& line : TextRecognizer::recognizeLines(image, RecognitionMode::text))
        texts << line.text;
    return texts;
}

QString recognizeText(const QImage& image, const TextLineReader& readLines)
{
    return readLines(image).join(QLatin1Char('\n'));
}

QString extractPDFText(const QByteArray& bytes, const TextLineReader& readLines)
{
    const std::unique_ptr<PdfReader> pdf = PdfReader::open(bytes);
    if (!pdf)
        return {};
    const QString ownText = pdf->text().trimmed();
    if (!ownText.isEmpty())
        return ownText;

    // A scan: each page is drawn, read and let go before the next, so one page image at a time.
    QStringList pageTexts;
    for (int page = 0; page < pdf->pageCount(); ++page) {
        const QSize size = renderedSize(pdf->pageSize(page));
        if (!size.isValid())
            continue;
        const QImage image = pdf->render(page, size);
        if (image.isNull())
            continue;
        pageTexts << recognizeText(image, readLines);
    }
    return pageTexts.join(QStringLiteral("\n\n"));
}
