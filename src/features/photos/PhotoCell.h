#pragma once

#include <QImage>
#include <QRectF>

class QPainter;

// One photo of the grid as drawn: its thumbnail filling a rounded frame, or a faint placeholder
// with a progress mark while the thumbnail is being opened; an accent border and a check mark
// while selected.
struct PhotoCell
{
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal selectedBorderWidth = 2.5;
    static constexpr qreal borderWidth = 1;
    static constexpr int checkPixelSize = 18;
    static constexpr qreal checkInset = 6;

    QImage image;
    bool isSelected = false;

    // Draws into `frame`, the grid's cell.
    void paint(QPainter& painter, const QRectF& frame) const;
};
