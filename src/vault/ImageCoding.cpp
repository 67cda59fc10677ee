#include "vault/ImageCoding.h"

#include "vault/HeifImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Qt refuses to decode images above a small memory budget by default, which photos from
// current cameras exceed; one gigabyte still stops absurd sizes.
void allowLargeImages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr int megabytes = 1024;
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
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
    // The scaled size applies to the stored pixels, before the orientation turns them; JPEG then
    // decodes at reduced resolution instead of decoding the whole photo.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const QSize target = fitted(stored, ImageCoding::thumbnailMaxEdge);
        if (target != stored)
            reader.setScaledSize(target);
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
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return { 0, 0 };
    return QSizeF(size);
}

namespace ImageCoding {

QImage decodeUpright(const QByteArray& bytes)
{
    if (HeifImage::isHeif(bytes))
        return HeifImage::decode(bytes, true);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader;
    openReader(buffer, reader, true);
    return reader.read();
}

} // namespace ImageCoding
