#pragma once

#include "services/scanning/mrz/MRZTextLine.h"

#include <QList>
#include <QRect>

class QImage;

// Finds the lines of a machine-readable zone on a page without reading them: rows of at least 25
// glyphs of one height, evenly spaced with no gaps (the zone fills every position, fillers included),
// at any small rotation. Proportional text fails the spacing test; other fixed-pitch text may pass, and
// is left to the reading and the check digits.
class MRZLineLocator
{
public:
    static constexpr int minimumGlyphs = 25;

    // Top first; in the page's pixels, whatever its format.
    static QList<MRZTextLine> locate(const QImage& page);
    // Only glyphs whose centre lies in `region`.
    static QList<MRZTextLine> locate(const QImage& page, const QRect& region);
};
