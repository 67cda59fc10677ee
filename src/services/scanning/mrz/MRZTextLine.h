#pragma once

#include <QLineF>
#include <QList>
#include <QPointF>
#include <algorithm>
#include <cmath>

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
    // Each glyph's distance from `first` along the line, first to last; empty where only the ends
    // are known. A photographed page's pitch changes along the line; these follow it.
    QList<double> glyphPositions;

    QLineF axis() const { return QLineF(first, last); }

    // The cell of each found glyph, counting from the first: a step of about two pitches passes over
    // a glyph that was not found.
    QList<int> glyphCells() const
    {
        QList<int> cells;
        for (qsizetype i = 0; i < glyphPositions.size(); ++i) {
            const double steps = i == 0 ? 0.0 : (glyphPositions[i] - glyphPositions[i - 1]) / pitch;
            cells.append(i == 0 ? 0 : cells.back() + std::max(1, int(std::lround(steps))));
        }
        return cells;
    }
};
