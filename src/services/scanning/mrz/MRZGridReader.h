#pragma once

#include "services/scanning/mrz/MRZTextLine.h"

#include <QString>
#include <array>

class QImage;
class OCRBGlyphTemplates;

struct MRZGridReading
{
    QString text;
    // Mean normalised cross-correlation of the cells with their glyphs: near 1 for a clean zone line,
    // well below for other print or a grid of the wrong length.
    double score = 0.0;
};

// Reads a located zone line on a fixed-pitch grid: the line is resampled upright at the templates'
// scale, cut into as many equal cells as the zone's layouts have characters, and each cell is matched
// against the OCR-B glyphs. A grid of the wrong length drifts off the glyphs and scores low.
class MRZGridReader
{
public:
    // TD1, TD2 and TD3.
    static constexpr std::array<int, 3> cellCounts { 30, 36, 44 };

    // The best of the layouts' lengths. The page may have any format; 8-bit grey saves a conversion.
    static MRZGridReading read(const QImage& page, const MRZTextLine& line, const OCRBGlyphTemplates& glyphs);
    // One length: the line's first and last glyphs are the grid's first and last cells.
    static MRZGridReading read(const QImage& page, const MRZTextLine& line, int cells,
                               const OCRBGlyphTemplates& glyphs);
};
