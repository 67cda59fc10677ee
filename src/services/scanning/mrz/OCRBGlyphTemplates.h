#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// The 37 glyphs of a machine-readable zone (A-Z, 0-9, "<") drawn from the installed OCR-B font in one
// normalised cell, `pitch` pixels wide (the font's fixed advance), with the glyphs' mean vertical centre
// on the middle row. A template covers the cell's middle `width` columns and `height` rows: the widest
// glyph with a little room, but not the cell's edges, where a neighbour printed off its place intrudes. Each template
// is blurred a little, like a printed and photographed glyph, and stored with zero mean and unit norm, ready for
// normalised cross-correlation of one window with all glyphs at once.
class OCRBGlyphTemplates
{
public:
    static constexpr QStringView alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";
    // Weights per pixel, padded so that a pixel's weights for every glyph fill whole vector registers.
    static constexpr int stride = 40;

    // Drawn once per process from the font file; invalid when the font is not installed.
    static const OCRBGlyphTemplates& shared();
    // From a font file of our choosing, at the given cell pitch in pixels.
    static OCRBGlyphTemplates fromFontFile(const QString& path, int pitch);

    bool isValid() const { return !m_weights.empty(); }
    int pitch() const { return m_pitch; }
    int width() const { return m_width; }
    // The template's first column within the cell.
    int inset() const { return (m_pitch - m_width) / 2; }
    int height() const { return m_height; }
    // The weights of pixel (x, y) of the cell for every glyph, alphabet order, then zeros to the stride.
    const float* weights(int x, int y) const { return &m_weights[(size_t(y) * size_t(m_width) + size_t(x)) * stride]; }

private:
    OCRBGlyphTemplates() = default;

    int m_pitch = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<float> m_weights;
};
