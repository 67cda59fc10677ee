// Photos, scanned pages and the phone's pictures arrive as bytes in any format (JPEG, PNG, HEIC
// and whatever else Qt reads); every entry point must refuse what it cannot decode within the
// pixel budget. scripts/fuzz runs this target with libFuzzer's allocation limit at the budget
// (options/image_decoding), so that any single larger allocation is a finding; its timeout allows
// for a picture at the budget, which takes half a minute to decode four times under the sanitizers.
#include "FuzzSupport.h"
#include "platform/images/ImageCoding.h"

#include <algorithm>
#include <optional>

namespace {

qint64 pixels(const QImage& image)
{
    return qint64(image.width()) * image.height();
}

// Only the count of a full-size picture is kept: each may take the whole budget, and the
// application never holds two of them at once either.
std::optional<qint64> pixelsOf(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    return pixels(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);

    const std::optional<qint64> stored = pixelsOf(decodeCGImage(bytes));
    FUZZ_CHECK(stored.value_or(0) <= ImageCoding::maxDecodedPixels);
    // A damaged header may tell any size, and the decoders follow the pictures: only the budget binds.
    const QSizeF storedSize = imagePixelSize(bytes);
    FUZZ_CHECK(storedSize.width() >= 0 && storedSize.height() >= 0);

    // Turned upright, the same pixels; scaled down, never more than asked for.
    FUZZ_CHECK(pixelsOf(ImageCoding::decodeUpright(bytes)) == stored);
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
