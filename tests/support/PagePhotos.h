#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QTransform>
#include <array>

// Photographed pages made at run time: a card with print on it, drawn in perspective onto a noisy
// background, so that where its corners are is known exactly.

// A light identity-card-like face (85.6 x 54 mm at 10 pixels a millimetre) with a photo box, lines
// of "print" and a coloured stripe.
inline QImage cardFace()
{
    QImage card(856, 540, QImage::Format_RGB32);
    card.fill(QColor(236, 233, 224));
    QPainter painter(&card);
    painter.fillRect(0, 0, 856, 70, QColor(150, 175, 205));
    painter.fillRect(40, 110, 220, 290, QColor(120, 110, 100));
    for (int line = 0; line < 7; ++line)
        painter.fillRect(300, 120 + line * 42, 300 + (line * 67) % 200, 14, QColor(60, 60, 70));
    painter.fillRect(40, 440, 776, 18, QColor(50, 50, 60));
    painter.fillRect(40, 475, 776, 18, QColor(50, 50, 60));
    return card;
}

// A dark, grainy background, as a table or a lap under a phone camera looks.
inline QImage noisyBackground(QSize size, quint32 seed = 7)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int base = 55 + (x + y) * 30 / (size.width() + size.height());
            const int grey = base + int(random.bounded(50)) - 25;
            line[x] = qRgb(grey, grey - 4, grey - 8);
        }
    }
    return image;
}

// The card drawn so that its corners land on `corners` (top left, top right, bottom right, bottom left).
inline QImage cardPhoto(QSize size, const std::array<QPointF, 4>& corners, quint32 seed = 7)
{
    QImage photo = noisyBackground(size, seed);
    const QImage card = cardFace();
    const QPolygonF face(
        { QPointF(0, 0), QPointF(card.width(), 0), QPointF(card.width(), card.height()), QPointF(0, card.height()) });
    QTransform transform;
    QTransform::quadToQuad(face, QPolygonF({ corners[0], corners[1], corners[2], corners[3] }), transform);
    QPainter painter(&photo);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setTransform(transform);
    painter.drawImage(0, 0, card);
    return photo;
}

// A flat-bed scan of a printed page: white paper to every edge, print in the middle, a little grain.
inline QImage flatbedScan(QSize size)
{
    QImage scan(size, QImage::Format_RGB32);
    scan.fill(QColor(246, 245, 242));
    QPainter painter(&scan);
    const int margin = size.width() / 8;
    for (int y = size.height() / 8; y < size.height() * 7 / 8; y += size.height() / 30)
        painter.fillRect(margin, y, size.width() - 2 * margin - (y * 13) % (size.width() / 5), size.height() / 90,
                         QColor(40, 40, 40));
    return scan;
}

// `image` encoded as `format` ("jpeg", "png", "tiff"), shown turned by `transformation` where the
// format stores an orientation (EXIF in JPEG).
inline QByteArray imageBytes(const QImage& image, const char* format,
                             QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transformation);
    writer.write(image);
    return bytes;
}

// The size and the image that `bytes` decode to, turned upright.
inline QImage decodedImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}
