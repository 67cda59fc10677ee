/*
 * Turns an image's bytes into one JPEG candidate and a PDF's bytes into page images. An image is
 * decoded at a bounded size, its outline is judged by decideOutline, and the result is cropped,
 * taken whole or dropped before pageJpeg encodes it. A null image means that a step found nothing
 * to use, and makePageCandidate then falls back on the decoded picture. Decoding and PDF drawing
 * are left to the guarded decoder, whose DecodeError passes through uncaught.
 */
#include "services/scanning/pages/PageNormalisation.h"

#include "platform/decoding/GuardedDecoder.h"
#include "platform/images/ImageCoding.h"
#include "platform/pageoutline/PageOutlineDetector.h"

#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace PageNormalisation {

namespace {

// 72 dots per inch, as pages from the phone carry: a peer that sizes a page by its density sees
// the same page size.
constexpr int pageDotsPerMeter = 2835;

} // namespace

OutlineUse decideOutline(const std::array<QPointF, 4>& corners, double confidence, QSize imageSize)
{
    // An empty size has to leave here, because both sides are divisors below.
    if (confidence < outlineConfidence || imageSize.isEmpty())
        return OutlineUse::none;
    const QRectF box = QPolygonF({ corners[0], corners[1], corners[2], corners[3] }).boundingRect();
    const double width = box.width() / imageSize.width();
    const double height = box.height() / imageSize.height();
    // Both shares must be above the limit. In a 1000 by 800 picture a box of 980 by 784 gives 0.98
    // and 0.98 and is whole; 980 by 700 gives 0.98 and 0.875 and goes on to the area test, which
    // crops it.
    if (width > wholePictureShare && height > wholePictureShare)
        return OutlineUse::whole;
    // Shares multiply to the part of the picture covered: 0.3 by 0.3 gives 0.09 and is dropped,
    // 0.4 by 0.4 gives 0.16 and is cropped.
    if (width * height > smallestOutlineArea)
        return OutlineUse::crop;
    return OutlineUse::none;
}

bool isLowResolution(QSize size)
{
    return std::min(size.width(), size.height()) < lowResolutionSide;
}

std::optional<QByteArray> pageJpeg(QImage image)
{
    if (image.isNull())
        return std::nullopt;
    // JPEG has no transparency: what is see-through would come out black.
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        // The painter must let go of the image before it is moved from.
        painter.end();
        image = std::move(opaque);
    }
    // Set after the flattening, since the new image does not take over the density of the old one.
    image.setDotsPerMeterX(pageDotsPerMeter);
    image.setDotsPerMeterY(pageDotsPerMeter);
    return jpegData(image, jpegQuality);
}

QImage downsampleImage(const QByteArray& bytes)
{
    return GuardedDecoder::decodeImage(bytes, largestSide);
}

QImage straightened(const QImage& image, const std::array<QPointF, 4>& corners)
{
    const auto length = [](QPointF a, QPointF b) { return QLineF(a, b).length(); };
    // With a top side of 800 and a bottom side of 1000 pixels the page becomes 1000 wide, so the
    // nearer edge is not shrunk.
    const int width = int(std::lround(std::max(length(corners[0], corners[1]), length(corners[3], corners[2]))));
    const int height = int(std::lround(std::max(length(corners[0], corners[3]), length(corners[1], corners[2]))));
    if (width < 1 || height < 1)
        return {};
    QTransform transform;
    const QPolygonF from({ corners[0], corners[1], corners[2], corners[3] });
    const QPolygonF to({ QPointF(0, 0), QPointF(width, 0), QPointF(width, height), QPointF(0, height) });
    // Fails when the corners span no proper quadrilateral, for example when they lie on one line.
    if (!QTransform::quadToQuad(from, to, transform))
        return {};
    QImage page(width, height, QImage::Format_RGB32);
    if (page.isNull())
        return {};
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The transform maps picture coordinates to page coordinates, so the picture drawn at the
    // origin lands with its corners on the page's; what lies outside them is clipped.
    painter.setTransform(transform);
    painter.drawImage(0, 0, image);
    painter.end();
    return page;
}

QImage detectPageOutline(const QImage& image)
{
    const std::optional<PageOutline> outline = PageOutlineDetector::detect(image);
    if (!outline)
        return {};
    switch (decideOutline(outline->corners, outline->confidence, image.size())) {
    case OutlineUse::none:
        return {};
    case OutlineUse::whole:
        return image;
    case OutlineUse::crop:
        return straightened(image, outline->corners);
    }
    return {};
}

std::optional<PageCandidate> makePageCandidate(const QByteArray& bytes)
{
    const QImage decoded = downsampleImage(bytes);
    if (decoded.isNull())
        return std::nullopt;
    const QImage page = detectPageOutline(decoded);
    if (!page.isNull()) {
        // A straightened page that cannot be encoded falls through to the uncropped picture.
        // Resolution is judged on the crop: a page 500 pixels wide counts as low even in a 4000
        // pixel photo.
        if (std::optional<QByteArray> jpeg = pageJpeg(page))
            return PageCandidate { QUuid::createUuid(), std::move(*jpeg), true, isLowResolution(page.size()) };
    }
    std::optional<QByteArray> jpeg = pageJpeg(decoded);
    if (!jpeg)
        return std::nullopt;
    return PageCandidate { QUuid::createUuid(), std::move(*jpeg), false, isLowResolution(decoded.size()) };
}

int renderPDFPages(const QByteArray& bytes, int pageLimit, const std::function<void(const QImage&)>& page)
{
    // A poster-sized page would need gigabytes at twice its size; a page never needs more pixels
    // than a photo gets.
    return GuardedDecoder::renderPdfPages(bytes, pageLimit, pdfScale, largestSide, page);
}

} // namespace PageNormalisation
