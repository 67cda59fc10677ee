/*
 * Draws the 37 glyphs from font outlines and turns the drawings into weights for
 * cross-correlation. The outlines are scaled to the requested pitch and measured together, so that
 * one window fits them all; then each is rasterised, blurred, normalised and stored interleaved
 * with the others. An early check that fails returns an empty set, and the members are filled
 * together at the end, so isValid() tells a finished set from none.
 */
#include "services/scanning/mrz/OCRBGlyphTemplates.h"

#include "services/scanning/mrz/GrayRaster.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace {

// Large enough for the strokes to survive the blur, small enough to keep matching cheap.
constexpr int sharedPitch = 24;
// Room around the tallest glyph for the blur.
constexpr double verticalMargin = 2.0;

QString installedFontPath()
{
    const QString path
        = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("fonts/opentype/ocr-b/OCRB.otf"));
    return path.isEmpty() ? QStringLiteral("/usr/share/fonts/opentype/ocr-b/OCRB.otf") : path;
}

} // namespace

const OCRBGlyphTemplates& OCRBGlyphTemplates::shared()
{
    // Built on the first call, once even when several threads arrive together. A failed load is
    // kept too: a font installed later is not seen until the process restarts.
    static const OCRBGlyphTemplates templates = fromFontFile(installedFontPath(), sharedPitch);
    return templates;
}

OCRBGlyphTemplates OCRBGlyphTemplates::fromFontFile(const QString& path, int pitch)
{
    OCRBGlyphTemplates set;
    const QRawFont font(path, 100.0);
    if (!font.isValid() || pitch < 4)
        return set;
    const QList<quint32> glyphs = font.glyphIndexesForString(alphabet.toString());
    // Index 0 is a font's missing-glyph entry, so a font without one of the letters is refused
    // whole. The counts must agree because a glyph's position here is its position in the
    // alphabet.
    if (glyphs.size() != alphabet.size() || glyphs.contains(0u))
        return set;
    const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    const double advance = advances.front().x();
    if (advance <= 0.0)
        return set;

    const QTransform scale = QTransform::fromScale(pitch / advance, pitch / advance);
    QList<QPainterPath> paths;
    double centreSum = 0.0;
    // Both start at the baseline, y = 0, with y growing downwards, so the span includes the
    // baseline whatever the outlines are.
    double top = 0.0;
    double bottom = 0.0;
    for (quint32 glyph : glyphs) {
        QPainterPath path = scale.map(font.pathForGlyph(glyph));
        const QRectF box = path.boundingRect();
        centreSum += box.center().y();
        top = std::min(top, box.top());
        bottom = std::max(bottom, box.bottom());
        paths.append(std::move(path));
    }
    const double centre = centreSum / double(paths.size());
    const int halfHeight = int(std::ceil(std::max(centre - top, bottom - centre) + verticalMargin));

    static_assert(stride >= alphabet.size() && stride % 8 == 0);
    const int height = 2 * halfHeight + 1;
    // The widest glyphs take 0.7 of the pitch; the blur and the search need a pixel or two beside them.
    const int inset = std::max(0, (pitch - int(std::ceil(0.7 * pitch)) - 4) / 2);
    // Taking the inset off both sides keeps the window centred in the cell. At pitch 24 the widest
    // glyph takes 17, the inset is (24 - 17 - 4) / 2 = 1 and the width 22.
    const int width = pitch - 2 * inset;
    std::vector<float> weights(size_t(width) * size_t(height) * stride, 0.0f);
    for (qsizetype glyph = 0; glyph < paths.size(); ++glyph) {
        const QPainterPath& path = paths[glyph];
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // The glyphs' mean centre lands on the middle row's centre.
            painter.translate(-double(inset), halfHeight + 0.5 - centre);
            painter.fillPath(path, Qt::black);
        }
        const GrayRaster raster = GrayRaster::fromImage(image).blurred();
        std::vector<float> values = raster.pixels();
        double mean = 0.0;
        for (float value : values)
            mean += value;
        mean /= double(values.size());
        double norm = 0.0;
        for (float& value : values) {
            value -= float(mean);
            norm += double(value) * double(value);
        }
        norm = std::sqrt(norm);
        // One pixel's values for all glyphs lie side by side: "C", glyph 2, at pixel 5 goes to 5 *
        // 40 + 2 = 202.
        for (size_t pixel = 0; pixel < values.size(); ++pixel)
            weights[pixel * stride + size_t(glyph)] = float(values[pixel] / norm);
    }
    set.m_pitch = pitch;
    set.m_width = width;
    set.m_height = height;
    set.m_weights = std::move(weights);
    return set;
}
