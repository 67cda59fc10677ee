#include "platform/pageoutline/PageOutlineDetector.h"

#include "common/LazyModule.h"
#include "platform/pageoutline/PageOutlineModule.h"

#include <algorithm>

namespace {

// Without the module no outline is ever found, and every page asks to be confirmed.
decltype(&moravelle_outline_detect) outlineEntry()
{
    static const auto entry = [] {
        static LazyModule module(QStringLiteral(MORAVELLE_OUTLINE_MODULE));
        return module.entry<decltype(moravelle_outline_detect)>("moravelle_outline_detect");
    }();
    return entry;
}

} // namespace

std::optional<PageOutline> PageOutlineDetector::detect(const QImage& image)
{
    const auto detectIn = outlineEntry();
    if (!detectIn || image.isNull())
        return std::nullopt;
    // Edges of a page are found as well at a thousand pixels as at twelve million, far faster.
    QImage grey = image.width() > workingSide || image.height() > workingSide
        ? image.scaled(workingSide, workingSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
    grey.convertTo(QImage::Format_Grayscale8);
    double corners[8] = {};
    double confidence = 0;
    if (!detectIn(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()), corners, &confidence))
        return std::nullopt;
    const double sx = double(image.width()) / grey.width();
    const double sy = double(image.height()) / grey.height();
    PageOutline outline;
    // Sides fitted along the edges may meet a pixel or two past the border: kept in the picture,
    // so that a straightened page never takes in what lies outside it.
    for (int i = 0; i < 4; ++i)
        outline.corners[size_t(i)] = QPointF(std::clamp(corners[2 * i] * sx, 0.0, double(image.width())),
                                             std::clamp(corners[2 * i + 1] * sy, 0.0, double(image.height())));
    outline.confidence = confidence;
    return outline;
}
