#pragma once

#include <QFont>

// The desktop's font at a size in points of the design (logical pixels, so it keeps its size on
// any screen density).
inline QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}
