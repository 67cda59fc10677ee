#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

// Pages of known text drawn on white, for the real recogniser: each line at its own height in DejaVu
// Sans (or the given family), large enough for the engine to read without doubt.
struct TextPage
{
    QImage image;
    // Where each line was drawn, in the image's pixels.
    QList<QRect> lineBoxes;
};

inline TextPage drawTextPage(const QStringList& lines, QSize size = { 1400, 600 }, int pixelSize = 40,
                             const QString& family = QStringLiteral("DejaVu Sans"),
                             QImage::Format format = QImage::Format_RGB32, QColor paper = Qt::white)
{
    TextPage page { QImage(size, format), {} };
    page.image.fill(paper);
    QPainter painter(&page.image);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    int baseline = pixelSize * 2;
    for (const QString& line : lines) {
        const QPoint origin(pixelSize, baseline);
        painter.drawText(origin, line);
        page.lineBoxes << metrics.tightBoundingRect(line).translated(origin);
        baseline += pixelSize * 2;
    }
    return page;
}

// Lower case, with every run of white space made one space and none at the ends: what a reader
// compares when the engine's spacing and capitals may differ from what was drawn.
inline QString normalisedText(const QString& text)
{
    return text.simplified().toLower();
}
