// Photos, scanned pages and the phone's pictures arrive as bytes in any format (JPEG, PNG, HEIC
// and whatever else Qt reads); every entry point must refuse what it cannot decode within the
// pixel budget. scripts/fuzz runs this target with libFuzzer's allocation limit at the budget
// (options/image_decoding), so that any single larger allocation is a finding.
#include "FuzzSupport.h"
#include "platform/images/ImageCoding.h"

#include <algorithm>

namespace {

qint64 pixels(const QImage& image)
{
    return qint64(image.width()) * image.height();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);

    const QImage stored = decodeCGImage(bytes);
    FUZZ_CHECK(pixels(stored) <= ImageCoding::maxDecodedPixels);
    // A damaged header may tell any size, and the decoders follow the pictures: only the budget binds.
    const QSizeF storedSize = imagePixelSize(bytes);
    FUZZ_CHECK(storedSize.width() >= 0 && storedSize.height() >= 0);

    // Turned upright, the same pixels; scaled down, never more than asked for.
    const QImage upright = ImageCoding::decodeUpright(bytes);
    FUZZ_CHECK(upright.isNull() == stored.isNull());
    FUZZ_CHECK(pixels(upright) == pixels(stored));
    const qint64 budget = 64 * 64;
    const QImage small = ImageCoding::decodeUpright(bytes, budget);
    FUZZ_CHECK(pixels(small) <= budget);

    // A thumbnail is a JPEG of at most 600 pixels on its longer side.
    if (const std::optional<QByteArray> thumbnail = makeThumbnailData(bytes)) {
        const QImage image = QImage::fromData(*thumbnail, "JPEG");
        FUZZ_CHECK(!image.isNull());
        FUZZ_CHECK(std::max(image.width(), image.height()) <= ImageCoding::thumbnailMaxEdge);
    }
    return 0;
}
