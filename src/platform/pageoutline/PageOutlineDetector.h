#pragma once

#include "platform/pageoutline/PageOutline.h"

#include <QImage>
#include <optional>

// Finds the outline of a document page in a photo or scan. OpenCV is loaded on the first picture.
// Stateless: safe on any thread.
class PageOutlineDetector
{
public:
    // The longest side the picture is looked at with; the corners are scaled back to the picture.
    static constexpr int workingSide = 1024;

    // The most likely page outline, whatever its confidence; none when nothing in the picture could
    // be a page, or the picture is null.
    static std::optional<PageOutline> detect(const QImage& image);
};
