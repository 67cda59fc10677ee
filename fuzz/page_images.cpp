// Pictures that become document pages arrive as bytes in any format; the decoder process turns
// them upright within the pixel budget, with the longer side brought down to 4000 pixels, and the
// page path stores them as JPEG. This runs the decoder's own work in process. scripts/fuzz runs this target with libFuzzer's allocation limit at the budget
// (options/page_images).
#include "FuzzSupport.h"
#include "platform/images/ImageCoding.h"
#include "services/scanning/pages/PageNormalisation.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);

    const QSize stored = imagePixelSize(bytes).toSize();
    if (stored.isEmpty() || qint64(stored.width()) * stored.height() > ImageCoding::maxDecodedPixels)
        return 0;
    const QImage page = ImageCoding::decodeFitted(bytes, PageNormalisation::largestSide);
    if (page.isNull())
        return 0;
    FUZZ_CHECK(std::max(page.width(), page.height()) <= PageNormalisation::largestSide);
    FUZZ_CHECK(qint64(page.width()) * page.height() <= ImageCoding::maxDecodedPixels);
    // A decoded page is stored as a JPEG of the same size.
    const std::optional<QByteArray> jpeg = PageNormalisation::pageJpeg(page);
    FUZZ_CHECK(jpeg.has_value());
    FUZZ_CHECK(QImage::fromData(*jpeg, "JPEG").size() == page.size());
    return 0;
}
