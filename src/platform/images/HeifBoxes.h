#pragma once

#include <QByteArrayView>

// A look at a HEIF file's item boxes before libheif decodes it. The libheif of Debian 12 asserts,
// ending the whole program, when a derived image (a grid of tiles, an identity or an overlay)
// refers to an item that is not an image; a damaged or crafted photo must not do that.
namespace HeifBoxes {

// False when a derived image refers to an item that is missing or is not an image of a type
// libheif decodes, or when the item boxes cannot be read whole; true otherwise, also for files
// without item boxes (libheif refuses those itself).
bool derivesOnlyFromImages(QByteArrayView file);

} // namespace HeifBoxes
