#pragma once

#include <cstddef>
#include <vector>

class QImage;

// A small grey image as floats from 0 (black) to 255 (white): a glyph template or a resampled line.
class GrayRaster
{
public:
    GrayRaster() = default;
    GrayRaster(int width, int height, float fill = 255.0f);
    static GrayRaster fromImage(const QImage& image);
    // The image as 8-bit grey, transparent parts as white paper: the form pages are searched in.
    static QImage grayscale(const QImage& image);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    float at(int x, int y) const { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
    float& at(int x, int y) { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; }
    const std::vector<float>& pixels() const { return m_pixels; }

    // A 3 x 3 binomial blur, the edges repeated.
    GrayRaster blurred() const;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<float> m_pixels;
};
