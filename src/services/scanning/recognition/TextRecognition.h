#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

// The text of images and PDF files, read on the device for notes. Both block while they read, for
// seconds on a full page: call them on a worker thread, never the GUI thread. What is simply
// unreadable gives less text or none. They keep nothing between calls.

// A PDF's first pages only are read, as a document keeps no more; and no more text than this is
// taken from one.
inline constexpr int maxPDFPages = 10;
inline constexpr qsizetype maxTextLength = 250'000;
// Pages are drawn at twice their size in points, their longer side at most this, as photos are read.
inline constexpr int maxPageSide = 4000;

// Reads the text lines of one image, in reading order.
using TextLineReader = std::function<QStringList(const QImage&)>;

// The lines that the device's recogniser reads in `image`, with the language's dictionaries, in the
// guarded decoder: throws DecodeError when it failed.
QStringList readTextLines(const QImage& image);

// The lines read in `image`, joined by one line feed; empty when none. Not trimmed.
QString recognizeText(const QImage& image, const TextLineReader& readLines = readTextLines);

// The PDF's own text, trimmed, when it has any; otherwise the text recognised on each page drawn at
// twice its size, the pages' texts joined by two line feeds (a page without text keeps its place).
// Both from the first maxPDFPages pages, at most maxTextLength characters. Empty when the bytes are
// no PDF or nothing could be read. The PDF is read by the guarded decoder: throws DecodeError when
// it failed or the PDF needs a password.
QString extractPDFText(const QByteArray& bytes, const TextLineReader& readLines = readTextLines);
