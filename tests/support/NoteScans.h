#pragma once

#include "services/scanning/recognition/ScanRecognizer.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QString>

// An image item decoded as recognition gets it, with the "Caption" text of its file, which the
// decoder does not pass on.
inline QImage decodedWithCaption(const QByteArray& bytes)
{
    QImage image = ScanRecognizer::decodedImage(bytes);
    if (!image.isNull())
        image.setText(QStringLiteral("Caption"), QImage::fromData(bytes).text(QStringLiteral("Caption")));
    return image;
}

// Recognition for the tests of the notes screens: an image's "Caption" text is its text, and a
// PDF's bytes after "%PDF-" are its text. Runs on the workers like the real one.
inline ScanRecognizer captionReader()
{
    return { [](const QImage& image) { return image.text(QStringLiteral("Caption")); },
             [](const QByteArray& pdf) {
                 return pdf.startsWith("%PDF-") ? QString::fromUtf8(pdf.mid(5)) : QString();
             },
             &decodedWithCaption };
}

// A small PNG that `captionReader` reads as `caption`.
inline QByteArray captionedPicture(const QString& caption)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (!caption.isEmpty())
        image.setText(QStringLiteral("Caption"), caption);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}
