#pragma once

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRawFont>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>

// Pages with a machine-readable zone, drawn by the tests themselves from the ICAO specimen lines in
// the installed OCR-B font: never a real document. A zone in any other font would read well where
// real zones fail, so these pages use OCR-B or nothing.

namespace MRZSpecimen {

inline const QStringList td3 { QStringLiteral("P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<"),
                               QStringLiteral("L898902C36UTO7408122F1204159ZE184226B<<<<<10") };
inline const QStringList td1 { QStringLiteral("I<UTOD231458907<<<<<<<<<<<<<<<"),
                               QStringLiteral("7408122F1204159UTO<<<<<<<<<<<6"),
                               QStringLiteral("ERIKSSON<<ANNA<MARIA<<<<<<<<<<") };
inline const QStringList td2 { QStringLiteral("I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<"),
                               QStringLiteral("D231458907UTO7408122F1204159<<<<<<<6") };

} // namespace MRZSpecimen

struct MRZPage
{
    QStringList zone;
    // The OCR-B font's size; its glyphs are about 0.7 of it tall and its pitch 0.72 of it.
    int fontPixelSize = 40;
    // Clockwise.
    double rotationDegrees = 0.0;
    // Standard deviation of the grey noise added to every pixel.
    double noise = 0.0;
    unsigned seed = 1;
    // How much shorter the left edge is than the right, as a share of the page's height: the page
    // photographed from its right, so that the pitch shrinks along each line towards the left.
    double keystone = 0.0;
    // Glyphs (line, column) cut in two by a gap across their middle, as a scratch or worn print leaves them.
    QList<QPoint> brokenGlyphs = {};
    // Each glyph moved along its line by up to this share of the pitch, as an uneven printer leaves them.
    double jitter = 0.0;
};

inline QString ocrbFontPath()
{
    const QString path
        = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("fonts/opentype/ocr-b/OCRB.otf"));
    return path.isEmpty() ? QStringLiteral("/usr/share/fonts/opentype/ocr-b/OCRB.otf") : path;
}

inline bool ocrbFontInstalled()
{
    return QRawFont(ocrbFontPath(), 20.0).isValid();
}

// The page seen at a slant, a rotation about its centre and grey noise, onto a page-coloured
// background as large as the rotated page.
inline QImage photographed(const QImage& page, double rotationDegrees, double noise, unsigned seed,
                           QColor paper = QColor(246, 243, 236), double keystone = 0.0)
{
    QImage result = page;
    if (keystone != 0.0) {
        const double w = page.width();
        const double h = page.height();
        QTransform slant;
        QTransform::quadToQuad(QPolygonF({ QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h) }),
                               QPolygonF({ QPointF(0, h * keystone / 2), QPointF(w, 0), QPointF(w, h),
                                           QPointF(0, h * (1 - keystone / 2)) }),
                               slant);
        result = QImage(page.size(), QImage::Format_RGB32);
        result.fill(paper);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(slant);
        painter.drawImage(0, 0, page);
    }
    if (rotationDegrees != 0.0) {
        const QImage upright = result;
        const QTransform rotation = QTransform().rotate(rotationDegrees);
        const QRect bounds = rotation.mapRect(upright.rect());
        result = QImage(bounds.size(), QImage::Format_RGB32);
        result.fill(paper);
        QPainter painter(&result);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(result.width() / 2.0, result.height() / 2.0);
        painter.rotate(rotationDegrees);
        painter.translate(-upright.width() / 2.0, -upright.height() / 2.0);
        painter.drawImage(0, 0, upright);
    }
    if (noise > 0.0) {
        result = result.convertToFormat(QImage::Format_RGB32);
        std::uint32_t state = seed * 2654435761u + 1u;
        for (int y = 0; y < result.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
            for (int x = 0; x < result.width(); ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // Nearly normal: four random bytes summed, centred and scaled to unit variance.
                const int bytes
                    = int(state & 255u) + int((state >> 8) & 255u) + int((state >> 16) & 255u) + int(state >> 24);
                const int delta = int(std::lround((bytes - 510) / 147.8 * noise));
                auto channel = [delta](int value) { return std::clamp(value + delta, 0, 255); };
                line[x] = qRgb(channel(qRed(line[x])), channel(qGreen(line[x])), channel(qBlue(line[x])));
            }
        }
    }
    return result;
}

// A data page: a photo box and printed fields above, the zone at the bottom.
inline QImage mrzPageImage(const MRZPage& layout)
{
    const double size = layout.fontPixelSize;
    const QRawFont ocrb(ocrbFontPath(), size);
    const double pitch = ocrb.advancesForGlyphIndexes(ocrb.glyphIndexesForString(QStringLiteral("<"))).front().x();
    qsizetype longest = 0;
    for (const QString& line : layout.zone)
        longest = std::max(longest, line.size());
    const int margin = int(2.5 * size);
    const double lineSpacing = 1.45 * size;
    const int headerHeight = int(6 * size);
    const int width = int(longest * pitch) + 2 * margin;
    const int height = margin + headerHeight + int(layout.zone.size() * lineSpacing) + margin;

    QImage page(width, height, QImage::Format_RGB32);
    const QColor paper(246, 243, 236);
    page.fill(paper);
    {
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(margin, margin, 3.5 * size, 4.5 * size), QColor(200, 196, 190));
        QFont text(QStringLiteral("DejaVu Sans"));
        text.setPixelSize(std::max(8, int(0.55 * size)));
        painter.setFont(text);
        painter.setPen(QColor(40, 40, 60));
        const QStringList fields { QStringLiteral("PASSPORT  PASSEPORT  Type P  Code UTO"),
                                   QStringLiteral("Surname / Nom: ERIKSSON"),
                                   QStringLiteral("Given names / Prénoms: ANNA MARIA"),
                                   QStringLiteral("Date of expiry / Date d'expiration: 15 APR 2012") };
        for (int i = 0; i < fields.size(); ++i)
            painter.drawText(QPointF(margin + 4.5 * size, margin + (i + 1) * 1.1 * size), fields[i]);

        painter.setPen(Qt::black);
        for (int i = 0; i < layout.zone.size(); ++i) {
            const QString& line = layout.zone[i];
            QGlyphRun run;
            run.setRawFont(ocrb);
            run.setGlyphIndexes(ocrb.glyphIndexesForString(line));
            QList<QPointF> positions;
            for (int column = 0; column < line.size(); ++column) {
                // The same pattern on every page: a glyph's move depends only on its place.
                const double move = layout.jitter * (((i * 7 + column * 13) % 11) / 5.0 - 1.0);
                positions.append(QPointF((column + move) * pitch, 0.0));
            }
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(margin, margin + headerHeight + (i + 0.8) * lineSpacing), run);
        }
        for (const QPoint& glyph : layout.brokenGlyphs) {
            const double baseline = margin + headerHeight + (glyph.x() + 0.8) * lineSpacing;
            painter.fillRect(QRectF(margin + (glyph.y() + 0.1) * pitch, baseline - 0.4 * size, 0.8 * pitch,
                                    std::max(2.0, 0.07 * size)),
                             paper);
        }
    }
    return photographed(page, layout.rotationDegrees, layout.noise, layout.seed, paper, layout.keystone);
}
