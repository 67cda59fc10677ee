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
    // As messages name it: the file's name; empty for an item that has none ("Scan").
    QString name = {};
};

// What one item gave: its text, or why the user is told it gave nothing.
struct ScanReading
{
    QString text;
    // A message naming the item ("scan.pdf could not be read."); empty when there is nothing to say.
    QString problem;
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
    // An image item's bytes as recognition gets them; decodedImage when not set.
    std::function<QImage(const QByteArray&)> decodeImage = {};

    // The device's text recognition: lines joined by one line feed, a PDF's own text or its pages
    // read.
    static ScanRecognizer standard();

    // The text of one item: the PDF's text, or the text recognised in the image; empty for an
    // image that does not decode. An item whose decoding failed, that needs a password or is too
    // large gives no text and a problem. Any thread.
    ScanReading read(const ScanItem& item) const;
    QString textOf(const ScanItem& item) const { return read(item).text; }
    // The image of an item as recognition gets it; null when the bytes are no readable image.
    // Throws DecodeError as the guarded decoder does.
    static QImage decodedImage(const QByteArray& bytes);
};
