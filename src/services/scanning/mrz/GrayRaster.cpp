/*
 * Converts images to grey floats and smooths them. fromImage() goes through grayscale(), so both
 * treat transparency alike, and blurred() leaves its source untouched and returns a new raster.
 */
#include "services/scanning/mrz/GrayRaster.h"

#include <QImage>
#include <algorithm>
#include <cmath>

// Negative sizes become 0, giving an empty raster. The pixel count uses the clamped members, which
// therefore have to be declared before m_pixels.
GrayRaster::GrayRaster(int width, int height, float fill)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_pixels(size_t(m_width) * size_t(m_height), fill)
{
}

QImage GrayRaster::grayscale(const QImage& image)
{
    if (image.format() == QImage::Format_Grayscale8 || image.isNull())
        return image;
    // Premultiplied pixels over white: the colour plus what the missing cover lets through.
    const QImage colour = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage gray(colour.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < colour.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uchar* out = gray.scanLine(y);
        for (int x = 0; x < colour.width(); ++x) {
            const QRgb pixel = in[x];
            const int paper = 255 - qAlpha(pixel);
            // The weights sum to 256, so the shift by 8 divides them out and white stays 255.
            // Premultiplied channels do not exceed alpha, so adding the paper stays within 255:
            // black at alpha 128 gets 127 of paper and comes out as 127.
            out[x] = uchar((77 * (qRed(pixel) + paper) + 150 * (qGreen(pixel) + paper) + 29 * (qBlue(pixel) + paper))
                           >> 8);
        }
    }
    return gray;
}

GrayRaster GrayRaster::fromImage(const QImage& image)
{
    const QImage gray = grayscale(image);
    GrayRaster raster(gray.width(), gray.height());
    for (int y = 0; y < gray.height(); ++y) {
        // Fetched row by row because QImage pads its scan lines, so the pixels are not contiguous
        // across rows.
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            raster.at(x, y) = float(line[x]);
    }
    return raster;
}

GrayRaster GrayRaster::blurred() const
{
    if (isEmpty())
        return *this;
    // Two passes of 1/4, 1/2, 1/4 equal the full 3 x 3 kernel. Each needs its own target, as
    // neighbours must still be read unblurred in that direction. A lone 0 amid 255 becomes 127.5
    // after the first pass and 191.25 after the second.
    GrayRaster across(m_width, m_height);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const float left = at(std::max(x - 1, 0), y);
            const float right = at(std::min(x + 1, m_width - 1), y);
            across.at(x, y) = 0.25f * left + 0.5f * at(x, y) + 0.25f * right;
        }
    }
    GrayRaster result(m_width, m_height);
    for (int y = 0; y < m_height; ++y) {
        const int up = std::max(y - 1, 0);
        const int down = std::min(y + 1, m_height - 1);
        for (int x = 0; x < m_width; ++x)
            result.at(x, y) = 0.25f * across.at(x, up) + 0.5f * across.at(x, y) + 0.25f * across.at(x, down);
    }
    return result;
}
