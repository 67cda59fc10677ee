#pragma once

#include "services/scanning/pages/PageCandidate.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <array>
#include <functional>
#include <optional>

// Every page that enters a document passes through here: an image file's bytes become one
// candidate (decoded at a bounded size and turned upright, its page outline found and straightened
// where it is clear enough, encoded as JPEG), a PDF's bytes one image per page. Stateless: these run
// on worker threads, one page at a time.
namespace PageNormalisation {

inline constexpr int largestSide = 4000;
inline constexpr double outlineConfidence = 0.6;
inline constexpr double wholePictureShare = 0.97;
inline constexpr double smallestOutlineArea = 0.12;
inline constexpr double jpegQuality = 0.9;
inline constexpr int lowResolutionSide = 600;
inline constexpr double pdfScale = 2;

enum class OutlineUse
{
    // No usable outline: too unsure, or too small a part of the picture.
    none,
    // The outline fills the picture: the picture is used uncropped.
    whole,
    // The page is straightened out of the picture.
    crop,
};

// What to do with a detected outline (corners top left, top right, bottom right, bottom left in the
// picture's pixels) of the given confidence in a picture of `imageSize`, judged by its bounding box.
OutlineUse decideOutline(const std::array<QPointF, 4>& corners, double confidence, QSize imageSize);

// The candidate for one image file's bytes; none when they cannot be decoded or encoded. Throws
// DecodeError as downsampleImage does.
std::optional<PageCandidate> makePageCandidate(const QByteArray& bytes);

// The first image, turned upright, its longer side brought down to `largestSide` when above it;
// null when the bytes are no image whose pixel size is known. Decoded by the guarded decoder: throws
// DecodeError when it failed or the picture is too large.
QImage downsampleImage(const QByteArray& bytes);

// The straightened page, the same image when the outline fills it, or null when no usable outline
// was found.
QImage detectPageOutline(const QImage& image);

// The straightened page inside `corners`, as wide as the longer of the top and bottom sides and as
// high as the longer of the left and right sides.
QImage straightened(const QImage& image, const std::array<QPointF, 4>& corners);

// The PDF's pages in order, each drawn at `pdfScale` times its size in points with its longer side
// brought down to `largestSide`, opaque on white. Each is handed to `page` and let go before the next
// is drawn; only the first `pageLimit` pages are drawn. Pages that cannot be drawn are skipped.
// Returns how many were handed over: 0 when the bytes are no PDF. Throws DecodeError when the
// decoder failed or the PDF needs a password.
int renderPDFPages(const QByteArray& bytes, int pageLimit, const std::function<void(const QImage&)>& page);

// `image` as the JPEG of a page (quality 0.9, 72 dots per inch, anything transparent on white); none
// when encoding fails.
std::optional<QByteArray> pageJpeg(QImage image);

bool isLowResolution(QSize size);

} // namespace PageNormalisation
