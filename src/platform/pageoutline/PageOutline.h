#pragma once

#include <QPointF>
#include <array>

// The outline of a page found in a picture.
struct PageOutline
{
    // Top left, top right, bottom right, bottom left, in the picture's pixels with the origin at its
    // top left.
    std::array<QPointF, 4> corners;
    // How sure the detector is, from 0 to 1: how clearly all four sides show as edges and how near
    // the corners are to right angles; a picture whose border is even, light paper (a flat-bed
    // scan) gets its whole frame at 0.6 to 0.9.
    double confidence = 0;
};
