#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>

// One scanned input: the bytes of an image or of a PDF.
struct ScanItem
{
    QByteArray bytes;
    bool isPDF = false;
};

// How the text of scans is read (a note takes it in). The functions run on worker threads, one item at
// a time.
struct ScanRecognizer
{
    // Images are turned upright and brought down to this many pixels on their longer side before
    // recognition: a camera's full size costs memory and time and reads no better.
    static constexpr int maxImageEdge = 4000;

    std::function<QString(const QImage&)> recognizeImage;
    std::function<QString(const QByteArray&)> extractPDF;

    // The device's text recognition: lines joined by one line feed, a PDF's own text or its pages
    // read.
    static ScanRecognizer standard();

    // The text of one item: the PDF's text, or the text recognised in the image; empty for an
    // image that does not decode. Any thread.
    QString textOf(const ScanItem& item) const;
    // The image of an item as recognition gets it; null when the bytes are no readable image.
    static QImage decodedImage(const QByteArray& bytes);
};
