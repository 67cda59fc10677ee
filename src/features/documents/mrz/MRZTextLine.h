#pragma once

#include <QLineF>
#include <QPointF>

// One line of a machine-readable zone as found on a page: a row of evenly spaced glyphs, possibly
// a little rotated. Positions are in the page image's pixels.
struct MRZTextLine
{
    // Centres of the first and the last glyph, on the line through all glyph centres.
    QPointF first;
    QPointF last;
    // Typical glyph height, and the typical distance of neighbouring glyph centres.
    double glyphHeight = 0.0;
    double pitch = 0.0;
    int glyphCount = 0;

    QLineF axis() const { return QLineF(first, last); }
};
