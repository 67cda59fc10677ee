#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

// The text of images and PDF files, read on the device for notes. Both block while they read, for
// seconds on a full page: call them on a worker thread, never the GUI thread. Neither fails: what
// cannot be read gives less text or none. They keep nothing between calls.

// Reads the text lines of one image, in reading order.
using TextLineReader = std::function<QStringList(const QImage&)>;

// The lines that the device's recogniser reads in `image`, with the language's dictionaries.
QStringList readTextLines(const QImage& image);

// The lines read in `image`, joined by one line feed; empty when none. Not trimmed.
QString recognizeText(const QImage& image, const TextLineReader& readLines = readTextLines);

// The PDF's own text, trimmed, when it has any; otherwise the text recognised on each page drawn at
// twice its size, the pages' texts joined by two line feeds (a page without text keeps its place).
// Empty when the bytes are no PDF or nothing could be read.
QString extractPDFText(const QByteArray& bytes, const TextLineReader& readLines = readTextLines);
