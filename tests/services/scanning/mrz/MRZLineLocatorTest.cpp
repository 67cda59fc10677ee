/*
 * Runs the line locator over drawn pages and checks the geometry it reports: how many lines, their
 * slant, pitch and length, and the cell of each glyph. Pages come from mrzPageImage with a known
 * size, rotation and damage, so the expected values follow by arithmetic. Ordinary text must give
 * no lines, and a search region must narrow the result without moving it.
 */
#include "services/scanning/mrz/MRZLineLocator.h"

#include "support/MRZImages.h"
#include "support/TextImages.h"

#include <QtMath>
#include <gtest/gtest.h>

namespace {

class MRZLineLocatorTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so a missing font shows up as itself
    // and not as wrong geometry.
    void SetUp() override { ASSERT_TRUE(ocrbFontInstalled()) << "the OCR-B font (fonts-ocr-b) is missing"; }
};

double slantDegrees(const MRZTextLine& line)
{
    // Image y grows downwards, so a positive angle is a clockwise turn, the same sign as the
    // page's rotation.
    return qRadiansToDegrees(std::atan2(line.last.y() - line.first.y(), line.last.x() - line.first.x()));
}

TEST_F(MRZLineLocatorTest, findsEachZoneLineWithItsSlantAndPitch)
{
    const int size = 40;
    for (double rotation : { 0.0, 2.0, -1.5 }) {
        const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td3, size, rotation, 12.0, 5 });
        const QList<MRZTextLine> lines = MRZLineLocator::locate(page);
        ASSERT_EQ(lines.size(), 2) << rotation;
        for (const MRZTextLine& line : lines) {
            EXPECT_EQ(line.glyphPositions.size(), 44) << rotation;
            EXPECT_NEAR(slantDegrees(line), rotation, 0.15);
            // The font's advance is 0.723 of its size.
            EXPECT_NEAR(line.pitch, 0.723 * size, 0.3) << rotation;
            // First and last are glyph centres, so 44 glyphs span 43 steps: 43 * 0.723 * 40 is
            // about 1243.6 pixels.
            EXPECT_NEAR(line.axis().length(), 43 * 0.723 * size, 2.0) << rotation;
        }
        // Comparing the sums of both ends compares the middles, which keeps the top-to-bottom
        // order clear of the slant.
        EXPECT_LT(lines[0].first.y() + lines[0].last.y(), lines[1].first.y() + lines[1].last.y());
    }
}

// A glyph cut in two is no glyph of the row, but the row goes on past it, and past a stretch of them.
TEST_F(MRZLineLocatorTest, brokenGlyphsDoNotCutTheLine)
{
    const int size = 36;
    // Each point is a line index and a glyph index, both from 0; all of these lie in the second
    // line.
    const QList<QList<QPoint>> damages { { { 1, 15 }, { 1, 30 } }, { { 1, 20 }, { 1, 21 }, { 1, 22 } } };
    for (const QList<QPoint>& broken : damages) {
        const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td3, size, 1.0, 8.0, 3, 0.0, broken });
        const QList<MRZTextLine> lines = MRZLineLocator::locate(page);
        ASSERT_EQ(lines.size(), 2) << broken.size();
        EXPECT_EQ(lines[1].glyphPositions.size(), 44 - broken.size());
        EXPECT_NEAR(lines[1].axis().length(), 43 * 0.723 * size, 2.0);
        // Cells count places on the line, not glyphs found: with 42 or 41 glyphs left, the last
        // one is still in cell 43.
        EXPECT_EQ(lines[1].glyphCells().back(), 43);
    }
}

TEST_F(MRZLineLocatorTest, proportionalTextHasNoZoneLines)
{
    const QImage prose = drawTextPage({ QStringLiteral("Surname / Nom: ERIKSSON, Given names: ANNA MARIA"),
                                        QStringLiteral("PASSPORT PASSEPORT REISEPASS UTOPIA 1204159"),
                                        QStringLiteral("the quick brown fox jumps over the lazy dog again") },
                                      { 1600, 500 }, 36)
                             .image;
    EXPECT_TRUE(MRZLineLocator::locate(prose).isEmpty());
}

TEST_F(MRZLineLocatorTest, aRegionLimitsTheSearch)
{
    const QImage page = mrzPageImage(MRZPage { MRZSpecimen::td1, 36, 1.0, 8.0, 2 });
    const QList<MRZTextLine> lines = MRZLineLocator::locate(page);
    ASSERT_EQ(lines.size(), 3);
    const QPointF middle = (lines[1].first + lines[1].last) / 2;
    // At 1 degree a line of about 755 pixels strays some 6.6 pixels from its middle at either end,
    // within the strip's 15.
    const QRect aroundSecond(0, int(middle.y() - 15), page.width(), 30);
    const QList<MRZTextLine> inside = MRZLineLocator::locate(page, aroundSecond);
    ASSERT_EQ(inside.size(), 1);
    // Positions found inside a region are still in page coordinates.
    EXPECT_LT(QLineF(inside[0].first, lines[1].first).length(), 1.0);
    EXPECT_LT(QLineF(inside[0].last, lines[1].last).length(), 1.0);
}

} // namespace
