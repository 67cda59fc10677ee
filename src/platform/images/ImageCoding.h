#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QtGlobal>
#include <optional>

// Encoding and decoding of images for the page and photo stores. Stateless: safe on any thread.

// JPEG bytes of `image` at `quality` (0 to 1; 0.8 for thumbnails, 0.9 for pages); nothing for a
// null image or when encoding fails.
std::optional<QByteArray> jpegData(const QImage& image, double quality);
// The first image in `bytes`, as stored (no orientation applied); a null image when there is none.
QImage decodeCGImage(const QByteArray& bytes);
// JPEG thumbnail (quality 0.8) of the first image, turned upright and at most 600 pixels on its
// longer side; smaller images keep their size. Nothing for bytes that are no readable image.
std::optional<QByteArray> makeThumbnailData(const QByteArray& bytes);
// Stored pixel width and height, before any orientation; (0, 0) when the bytes do not tell.
QSizeF imagePixelSize(const QByteArray& bytes);

namespace ImageCoding {

inline constexpr int thumbnailMaxEdge = 600;
inline constexpr double thumbnailQuality = 0.8;
// The most pixels an image may have to be decoded at all: 1 GiB as 32-bit pixels. Every decoder
// refuses a larger one (or a file whose coded picture is larger than its header says) before it
// allocates the picture, also when only a scaled-down copy is asked for.
inline constexpr qint64 maxDecodedPixels = qint64(1) << 28;

// The first image decoded and turned upright by its orientation tag; null when unreadable.
QImage decodeUpright(const QByteArray& bytes);
// The same, scaled down (never up) to at most `maxPixels` pixels, decoded at the smaller size
// where the format allows.
QImage decodeUpright(const QByteArray& bytes, qint64 maxPixels);
// The first image turned upright, its longer side brought down to `largestSide` when above it (the
// other side in proportion, rounded); null when the bytes are no image whose pixel size is known.
// Decoded at reduced size where the format allows; with `maxPixels`, never at more pixels than that.
QImage decodeFitted(const QByteArray& bytes, int largestSide, qint64 maxPixels = 0);

// Whether `bytes` are a JPEG whose data ends before its end-of-image marker: the decoder fills
// what is missing with grey and calls it a picture. False for other formats and for bytes whose
// segments cannot be followed (the decoder judges those).
bool isTruncatedJpeg(QByteArrayView bytes);

} // namespace ImageCoding
