#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// HEIF/HEIC images, which phones write and Qt cannot read, decoded through libheif.
namespace HeifImage {

// True when the bytes start like a HEIF file that libheif can decode.
bool isHeif(const QByteArray& bytes);
// The primary image; turned as its rotation and mirror boxes say when `upright` is set, as stored
// otherwise. A null image on any failure, and for an image above ImageCoding::maxDecodedPixels,
// with a side of 16384 pixels or more, whose coded picture is larger than its header says, or whose
// derived image refers to an item that is no image (HeifBoxes).
QImage decode(const QByteArray& bytes, bool upright);
// Width and height of the primary image as stored, before rotation; invalid when unknown.
QSize storedSize(const QByteArray& bytes);

} // namespace HeifImage
