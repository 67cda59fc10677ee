#include "services/scanning/mrz/MRZGridReader.h"

#include "services/scanning/mrz/MRZLineLocator.h"
#include "services/scanning/mrz/OCRBGlyphTemplates.h"
#include "support/MRZImages.h"

#include <gtest/gtest.h>

namespace {

class MRZGridReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OCRBGlyphTemplates::shared().isValid()) << "the OCR-B font (fonts-ocr-b) is missing";
    }

    // The located second line of a zone.
    static MRZTextLine secondLine(const QImage& page)
    {
        const QList<MRZTextLine> lines = MRZLineLocator::locate(page);
        EXPECT_GE(lines.size(), 2);
        return lines.value(1);
    }

    // The line as a locator that lost `count` glyphs at its end would give it.
    static MRZTextLine withoutLastGlyphs(MRZTextLine line, int count)
    {
        const QPointF along = (line.last - line.first) / line.axis().length();
        line.glyphPositions.resize(line.glyphPositions.size() - count);
        line.last = line.first + along * line.glyphPositions.back();
        return line;
    }

    const OCRBGlyphTemplates& glyphs = OCRBGlyphTemplates::shared();
};

TEST_F(MRZGridReaderTest, theZonesLengthReadsTheLineAndOtherLengthsScoreLow)
{
    const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td2, 36, 1.0, 12.0, 9 });
    const MRZTextLine line = secondLine(page);
    const MRZGridReading right = MRZGridReader::read(page, line, 36, glyphs);
    EXPECT_EQ(right.text, MRZSpecimen::td2[1]);
    EXPECT_GT(right.score, 0.9);
    for (int cells : { 30, 44 }) {
        const MRZGridReading wrong = MRZGridReader::read(page, line, cells, glyphs);
        EXPECT_EQ(wrong.text.size(), cells);
        EXPECT_LT(wrong.score, right.score - 0.15) << cells;
    }
    EXPECT_EQ(MRZGridReader::read(page, line, glyphs).text, MRZSpecimen::td2[1]);
}

// A glyph that print or grain broke apart is missing from the located row; the grid still has a
// cell for it.
TEST_F(MRZGridReaderTest, glyphsTheLocatorLostStillGetTheirCells)
{
    const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td3, 32, -1.0, 10.0, 4 });
    const MRZTextLine line = secondLine(page);
    ASSERT_EQ(line.glyphPositions.size(), 44);
    for (int lost : { 1, 2 })
        EXPECT_EQ(MRZGridReader::read(page, withoutLastGlyphs(line, lost), glyphs).text, MRZSpecimen::td3[1]) << lost;
    MRZTextLine gap = line;
    gap.glyphPositions.remove(20, 1);
    EXPECT_EQ(MRZGridReader::read(page, gap, glyphs).text, MRZSpecimen::td3[1]);
}

// On a page photographed at a slant the pitch shrinks along the line; an even grid drifts off the
// glyphs in the middle, the fitted one follows them.
TEST_F(MRZGridReaderTest, aPitchThatDriftsAlongTheLineIsFollowed)
{
    for (const QStringList& zone : { MRZSpecimen::td3, MRZSpecimen::td1, MRZSpecimen::td2 }) {
        const QImage page = mrzPageImage(MRZPage { zone, 36, 0.0, 8.0, 6, 0.03 });
        EXPECT_EQ(MRZGridReader::read(page, secondLine(page), glyphs).text, zone[1]);
    }
}

TEST_F(MRZGridReaderTest, withoutTheFontNothingIsRead)
{
    const OCRBGlyphTemplates missing = OCRBGlyphTemplates::fromFontFile(QStringLiteral("/nonexistent/OCRB.otf"), 24);
    EXPECT_FALSE(missing.isValid());
    const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td2, 36 });
    const MRZGridReading reading = MRZGridReader::read(page, secondLine(page), missing);
    EXPECT_TRUE(reading.text.isEmpty());
    EXPECT_EQ(reading.score, 0.0);
}

} // namespace
