// The page outline is looked for in every picture that becomes a page. The input is a small
// picture: two bytes give its width and height, one its pixel format, the rest its pixels (repeated
// to fill it), so that the detector sees shapes, not decoder failures.
#include "FuzzSupport.h"
#include "platform/pageoutline/PageOutlineDetector.h"
#include "services/scanning/pages/PageNormalisation.h"

#include <QLineF>
#include <cmath>

namespace {

constexpr QImage::Format formats[]
    = { QImage::Format_Grayscale8, QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888 };

QImage pictureOf(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return {};
    // Up to 1276 pixels a side, past the detector's working side, so that its scaling is tried too.
    const int width = 1 + data[0] * 5;
    const int height = 1 + data[1] * 5;
    QImage image(width, height, formats[data[2] % std::size(formats)]);
    const std::uint8_t* pixels = data + 3;
    const std::size_t count = size - 3;
    std::size_t next = 0;
    const qsizetype used = qsizetype(width) * image.depth() / 8;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (qsizetype x = 0; x < used; ++x)
            line[x] = pixels[next++ % count];
    }
    return image;
}

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QImage image = pictureOf(data, size);
    if (image.isNull())
        return 0;

    const std::optional<PageOutline> outline = PageOutlineDetector::detect(image);
    if (outline) {
        FUZZ_CHECK(outline->confidence >= 0 && outline->confidence <= 1);
        for (const QPointF& corner : outline->corners) {
            FUZZ_CHECK(finite(corner));
            FUZZ_CHECK(corner.x() >= 0 && corner.x() <= image.width());
            FUZZ_CHECK(corner.y() >= 0 && corner.y() <= image.height());
        }
    }

    // The page is the picture, or no side of it longer than the picture's diagonal.
    const QImage page = PageNormalisation::detectPageOutline(image);
    if (!page.isNull() && page.size() != image.size()) {
        const double diagonal = QLineF(QPointF(0, 0), QPointF(image.width(), image.height())).length();
        FUZZ_CHECK(page.width() <= diagonal + 2 && page.height() <= diagonal + 2);
    }
    if (!page.isNull())
        FUZZ_CHECK(PageNormalisation::pageJpeg(page).has_value());
    return 0;
}
