#pragma once

#include "services/scanning/mrz/MRZDetails.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// Reading the machine-readable zone of a passport or identity card from page images. The text
// recogniser alone misreads OCR-B's filler runs and so the lines' lengths, which the zone's layouts
// depend on; the zone's lines are therefore located and read again on a fixed-pitch grid of OCR-B
// glyphs, and the recogniser's own lines follow them for whatever the grid could not read.
// Slow (up to a second a page): run it off the GUI thread.

// The zone lines read on the grid, top first, then the recogniser's lines in its order; the zone's
// lines alone when they already form a zone.
QStringList recognizeMRZLines(const QImage& image);

// Reads the lines of one page image.
using MRZLineReader = std::function<QStringList(const QImage&)>;

// The first page, in page order, whose lines form a zone; later pages are not read.
std::optional<MRZDetails> detectMRZ(const QList<QImage>& pages, const MRZLineReader& readLines = recognizeMRZLines);
