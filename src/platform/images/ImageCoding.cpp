#include "platform/images/ImageCoding.h"

#include "platform/images/HeifImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Qt's allocation limit only checks the bitmap a reader allocates for its result, which for a
// scaled-down read is the small one: the stored size is checked against the budget before any
// decoding (readableSize). The limit itself is raised to the same budget, since Qt's default
// refuses photos from current cameras; it still holds for formats that cannot tell their size.
void allowLargeImages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int megabytes = int(ImageCoding::maxDecodedPixels * 4 / (1024 * 1024));
        if (QImageReader::allocationLimit() < megabytes)
            QImageReader::setAllocationLimit(megabytes);
    });
}

// A reader over a private buffer; the caller keeps `buffer` alive while reading.
void openReader(QBuffer& buffer, QImageReader& reader, bool autoTransform)
{
    allowLargeImages();
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    reader.setAutoTransform(autoTransform);
}

qint64 pixelCount(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// The size a reader allocates for the picture, as far as the header tells it (invalid when the
// format cannot tell it before decoding). A GIF is drawn on its logical screen, which its reader
// does not report: a one-pixel picture may come on a canvas of gigabytes.
QSize storedSize(QImageReader& reader, const QByteArray& bytes)
{
    QSize size = reader.size();
    if (bytes.size() >= 10 && (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))) {
        const auto byte = [&bytes](int index) { return int(static_cast<unsigned char>(bytes[index])); };
        const QSize screen(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
        size = size.isValid() ? size.expandedTo(screen) : screen;
    }
    return size;
}

// The stored size (storedSize); nothing when it is above the budget, so that the caller decodes
// nothing.
std::optional<QSize> readableSize(QImageReader& reader, const QByteArray& bytes)
{
    const QSize stored = storedSize(reader, bytes);
    if (stored.isValid() && pixelCount(stored) > ImageCoding::maxDecodedPixels)
        return std::nullopt;
    return stored;
}

// `size` scaled down to at most `maxPixels` pixels, keeping its aspect.
QSize shrunkTo(const QSize& size, qint64 maxPixels)
{
    if (pixelCount(size) <= maxPixels)
        return size;
    const double factor = std::sqrt(double(maxPixels) / double(pixelCount(size)));
    // A side that would shrink below one pixel keeps one, and the other side gives way instead.
    const int width = std::max(1, int(size.width() * factor));
    const int height = std::clamp(int(size.height() * factor), 1, int(std::max<qint64>(1, maxPixels / width)));
    return { std::clamp(width, 1, int(std::max<qint64>(1, maxPixels / height))), height };
}

// Formats that cannot decode at a reduced size come out whole and are scaled by shrunk(): Qt's own
// fallback would scale a converted copy while the whole picture is still held, twice the peak.
void scaleWhileReading(QImageReader& reader, const QSize& target)
{
    if (reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(target);
}

// Qt's smooth scaling slows down far more than linearly with the length of a row or column: a
// picture of 33,554,434 x 1 took minutes to halve. Beyond this side, pictures are averaged over
// boxes instead, in time linear in their pixels.
constexpr int smoothScalingSide = 1 << 16;

// `image` (premultiplied or opaque 32-bit pixels) brought down to `target`, no side larger than
// the image's, by averaging the pixels that fall on each target pixel. Each pixel is read once.
QImage boxAveraged(const QImage& image, const QSize& target)
{
    QImage result(target, image.format());
    if (result.isNull())
        return {};
    const qint64 width = image.width();
    const qint64 height = image.height();
    for (int row = 0; row < target.height(); ++row) {
        const int top = int(row * height / target.height());
        const int bottom = int((row + 1) * height / target.height());
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(row));
        for (int column = 0; column < target.width(); ++column) {
            const qint64 left = column * width / target.width();
            const qint64 right = (column + 1) * width / target.width();
            quint64 red = 0, green = 0, blue = 0, alpha = 0;
            for (int y = top; y < bottom; ++y) {
                const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (qint64 x = left; x < right; ++x) {
                    red += qRed(pixels[x]);
                    green += qGreen(pixels[x]);
                    blue += qBlue(pixels[x]);
                    alpha += qAlpha(pixels[x]);
                }
            }
            const quint64 count = quint64(bottom - top) * quint64(right - left);
            line[column] = qRgba(int(red / count), int(green / count), int(blue / count), int(alpha / count));
        }
    }
    return result;
}

// Smooth scaling works on premultiplied pixels; converting in place keeps one full-size copy.
QImage scaledDown(QImage image, const QSize& target)
{
    if (image.format() == QImage::Format_ARGB32)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const bool longSide = std::max(image.width(), image.height()) > smoothScalingSide;
    if (longSide && target.width() <= image.width() && target.height() <= image.height() && !target.isEmpty()) {
        if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return boxAveraged(image, target);
    }
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage shrunk(QImage image, qint64 maxPixels)
{
    if (image.isNull() || pixelCount(image.size()) <= maxPixels)
        return image;
    const QSize target = shrunkTo(image.size(), maxPixels);
    return scaledDown(std::move(image), target);
}

// `size` with its longer side brought down to `side`, the other side in proportion, rounded.
QSize fittedTo(const QSize& size, int side)
{
    const double longer = std::max(size.width(), size.height());
    if (longer <= side)
        return size;
    const double factor = side / longer;
    return { std::max(1, int(std::lround(size.width() * factor))),
             std::max(1, int(std::lround(size.height() * factor))) };
}

QSize fitted(const QSize& size, int maxEdge)
{
    if (std::max(size.width(), size.height()) <= maxEdge)
        return size;
    if (size.width() >= size.height())
        return { maxEdge, std::max(1, qRound(double(size.height()) * maxEdge / size.width())) };
    return { std::max(1, qRound(double(size.width()) * maxEdge / size.height())), maxEdge };
}

std::optional<QByteArray> fittedThumbnail(QImage image)
{
    if (image.isNull())
        return std::nullopt;
    const QSize target = fitted(image.size(), ImageCoding::thumbnailMaxEdge);
    if (target != image.size())
        image = scaledDown(std::move(image), target);
    return jpegData(image, ImageCoding::thumbnailQuality);
}

} // namespace

std::optional<QByteArray> jpegData(const QImage& image, double quality)
{
    if (image.isNull())
        return std::nullopt;
    const double clamped = std::isnan(quality) ? 0.0 : std::clamp(quality, 0.0, 1.0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qRound(clamped * 100));
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

QImage decodeCGImage(const QByteArray& bytes)
{
    if (HeifImage::isHeif(bytes))
        return HeifImage::decode(bytes, false);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader;
    openReader(buffer, reader, false);
    if (!readableSize(reader, bytes))
        return {};
    return reader.read();
}

std::optional<QByteArray> makeThumbnailData(const QByteArray& bytes)
{
    if (HeifImage::isHeif(bytes))
        return fittedThumbnail(HeifImage::decode(bytes, true));
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader;
    openReader(buffer, reader, true);
    const std::optional<QSize> stored = readableSize(reader, bytes);
    if (!stored)
        return std::nullopt;
    // The scaled size applies to the stored pixels, before the orientation turns them; JPEG then
    // decodes at reduced resolution instead of decoding the whole photo.
    if (stored->isValid()) {
        const QSize target = fitted(*stored, ImageCoding::thumbnailMaxEdge);
        if (target != *stored)
            scaleWhileReading(reader, target);
    }
    // A format that could not tell its size up front comes out whole and is scaled afterwards.
    return fittedThumbnail(reader.read());
}

QSizeF imagePixelSize(const QByteArray& bytes)
{
    if (HeifImage::isHeif(bytes)) {
        const QSize size = HeifImage::storedSize(bytes);
        return size.isValid() ? QSizeF(size) : QSizeF(0, 0);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader;
    openReader(buffer, reader, false);
    if (!reader.canRead())
        return { 0, 0 };
    const QSize size = storedSize(reader, bytes);
    if (!size.isValid() || size.isEmpty())
        return { 0, 0 };
    return QSizeF(size);
}

namespace ImageCoding {

QImage decodeUpright(const QByteArray& bytes)
{
    return decodeUpright(bytes, maxDecodedPixels);
}

QImage decodeUpright(const QByteArray& bytes, qint64 maxPixels)
{
    if (HeifImage::isHeif(bytes))
        return shrunk(HeifImage::decode(bytes, true), maxPixels);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader;
    openReader(buffer, reader, true);
    const std::optional<QSize> stored = readableSize(reader, bytes);
    if (!stored)
        return {};
    // Stored pixels, before the orientation turns them; their count is the same either way.
    if (stored->isValid() && pixelCount(*stored) > maxPixels)
        scaleWhileReading(reader, shrunkTo(*stored, maxPixels));
    return shrunk(reader.read(), maxPixels);
}

QImage decodeFitted(const QByteArray& bytes, int largestSide, qint64 maxPixels)
{
    const QSize stored = imagePixelSize(bytes).toSize();
    if (stored.isEmpty())
        return {};
    QSize target = fittedTo(stored, largestSide);
    // Only a target of more than `maxPixels` is decoded whole within them and then brought down.
    if (maxPixels > 0 && pixelCount(target) > maxPixels) {
        QImage image = decodeUpright(bytes, maxPixels);
        const QSize fitted = fittedTo(image.size(), largestSide);
        return fitted == image.size() ? image : scaledDown(std::move(image), fitted);
    }
    if (std::max(stored.width(), stored.height()) <= largestSide)
        return maxPixels > 0 ? decodeUpright(bytes, maxPixels) : decodeUpright(bytes);
    // Decoded within the target's pixel count, so that a JPEG decodes at reduced size, then brought
    // to the exact size: decodeUpright bounds pixels, not sides, and rounds down.
    QImage image = decodeUpright(bytes, qint64(target.width()) * target.height());
    if (image.isNull())
        return {};
    // The orientation may have turned the picture a quarter.
    if ((image.width() > image.height()) != (target.width() > target.height()))
        target.transpose();
    if (image.size() != target)
        image = scaledDown(std::move(image), target);
    return image;
}

bool isTruncatedJpeg(QByteArrayView bytes)
{
    const auto at = [&](qsizetype i) { return static_cast<quint8>(bytes[i]); };
    if (bytes.size() < 2 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    qsizetype i = 2;
    while (true) {
        if (i >= bytes.size())
            return true;
        if (at(i) != 0xFF)
            return false;
        while (i < bytes.size() && at(i) == 0xFF)
            ++i;
        if (i >= bytes.size())
            return true;
        const quint8 marker = at(i);
        if (marker == 0xD9)
            return false;
        // Entropy-coded data never holds FF D9 (a data FF is followed by 00), and an embedded
        // thumbnail's marker lies in a segment before the first scan: the first FF D9 after the
        // scan begins is the end of the picture.
        if (marker == 0xDA)
            return bytes.sliced(i).indexOf(QByteArrayView("\xFF\xD9", 2)) < 0;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            ++i;
            continue;
        }
        if (i + 2 >= bytes.size())
            return true;
        i += 1 + ((qsizetype(at(i + 1)) << 8) | at(i + 2));
    }
}

} // namespace ImageCoding
