#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

// A QR code of `text` as a screenshot would show it: black modules `scale` pixels wide on
// `background`, with the four-module quiet zone.
inline QImage qrCodeImage(const QString& text, QColor background = Qt::white, int scale = 6)
{
    const ZXing::BitMatrix matrix
        = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(text.toStdString(), 0, 0);
    const int quiet = 4 * scale;
    QImage image(matrix.width() * scale + 2 * quiet, matrix.height() * scale + 2 * quiet, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    for (int y = 0; y < matrix.height(); ++y) {
        for (int x = 0; x < matrix.width(); ++x) {
            if (matrix.get(x, y))
                painter.fillRect(quiet + x * scale, quiet + y * scale, scale, scale, Qt::black);
        }
    }
    return image;
}

// The image's file bytes in `format` ("png", "jpeg", ...).
inline QByteArray imageFileBytes(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}
