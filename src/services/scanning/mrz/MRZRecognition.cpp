#include "services/scanning/mrz/MRZRecognition.h"

#include "platform/textrecognition/TextRecognizer.h"
#include "services/scanning/mrz/GrayRaster.h"
#include "services/scanning/mrz/MRZGridReader.h"
#include "services/scanning/mrz/MRZLineLocator.h"
#include "services/scanning/mrz/MRZParser.h"
#include "services/scanning/mrz/OCRBGlyphTemplates.h"

#include <algorithm>

namespace {

// Below this a grid reading is not OCR-B zone print (a wrong grid scores about 0.5 to 0.7).
constexpr double minimumScore = 0.75;

struct ZoneLine
{
    QString text;
    double centreY = 0.0;
};

// A line the recogniser saw with a zone's look: long and holding fillers.
bool looksLikeZoneLine(const RecognizedLine& line)
{
    return line.text.size() >= MRZLineLocator::minimumGlyphs && line.text.contains(u'<');
}

bool covers(const MRZTextLine& line, const QRect& box)
{
    return box.adjusted(0, -box.height() / 2, 0, box.height() / 2).contains(((line.first + line.last) / 2).toPoint());
}

// A recogniser's box read as one upright grid per layout, where no glyph row was found inside it.
// The box runs from the first glyph's left edge to the last one's right edge, and OCR-B's glyphs
// take about 0.7 of the pitch.
MRZGridReading readBox(const QImage& page, const QRect& box, const OCRBGlyphTemplates& glyphs)
{
    constexpr double glyphWidth = 0.7;
    MRZGridReading best;
    for (int cells : MRZGridReader::cellCounts) {
        const double pitch = box.width() / (cells - 1 + glyphWidth);
        const double middle = box.top() + box.height() / 2.0;
        MRZTextLine line;
        line.first = QPointF(box.left() + glyphWidth / 2 * pitch, middle);
        line.last = QPointF(box.left() + box.width() - glyphWidth / 2 * pitch, middle);
        line.pitch = pitch;
        line.glyphHeight = box.height();
        MRZGridReading reading = MRZGridReader::read(page, line, cells, glyphs);
        if (reading.score > best.score)
            best = std::move(reading);
    }
    return best;
}

} // namespace

QStringList recognizeMRZLines(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage page = GrayRaster::grayscale(image);
    const OCRBGlyphTemplates& glyphs = OCRBGlyphTemplates::shared();
    QList<ZoneLine> zone;
    const QList<MRZTextLine> located = MRZLineLocator::locate(page);
    auto add = [&](const MRZGridReading& reading, double centreY) {
        if (reading.score >= minimumScore)
            zone.append(ZoneLine { reading.text, centreY });
    };
    auto texts = [&zone] {
        std::stable_sort(zone.begin(), zone.end(),
                         [](const ZoneLine& a, const ZoneLine& b) { return a.centreY < b.centreY; });
        QStringList lines;
        for (const ZoneLine& line : zone)
            lines.append(line.text);
        return lines;
    };
    for (const MRZTextLine& line : located)
        add(MRZGridReader::read(page, line, glyphs), (line.first.y() + line.last.y()) / 2);
    // The recogniser takes the longest; it is asked only when the located lines form no zone.
    if (parseMRZ(texts()))
        return texts();

    const QList<RecognizedLine> recognized = TextRecognizer::recognizeLines(page, RecognitionMode::machineReadableZone);
    for (const RecognizedLine& line : recognized) {
        if (!looksLikeZoneLine(line)
            || std::any_of(located.begin(), located.end(), [&](const MRZTextLine& l) { return covers(l, line.box); }))
            continue;
        const QRect region
            = line.box.adjusted(-line.box.height(), -line.box.height() / 2, line.box.height(), line.box.height() / 2);
        const QList<MRZTextLine> inside = MRZLineLocator::locate(page, region);
        if (!inside.isEmpty()) {
            for (const MRZTextLine& found : inside)
                add(MRZGridReader::read(page, found, glyphs), (found.first.y() + found.last.y()) / 2);
        } else {
            add(readBox(page, line.box, glyphs), line.box.center().y());
        }
    }
    QStringList lines = texts();
    for (const RecognizedLine& line : recognized)
        lines.append(line.text);
    return lines;
}

std::optional<MRZDetails> detectMRZ(const QList<QImage>& pages, const MRZLineReader& readLines)
{
    for (const QImage& page : pages) {
        if (auto details = parseMRZ(readLines(page)))
            return details;
    }
    return std::nullopt;
}
