/*
 * Checks the steps that turn image or PDF bytes into pages: downsampleImage decodes upright and
 * within 4000 pixels a side, decideOutline chooses between cropping, keeping the whole picture and
 * ignoring the outline, and makePageCandidate goes from the bytes to a stored JPEG. The outline
 * rule is tested on bare numbers first and then through drawn photos of a card. The tests look at
 * sizes and at single pixels with a tolerance, as JPEG changes colours slightly. renderPDFPages is
 * run with a callback that records the size of each page.
 */
#include "services/scanning/pages/PageNormalisation.h"

#include "support/HeicFiles.h"
#include "support/PagePhotos.h"
#include "support/PdfFiles.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace PageNormalisation;

namespace {

// Within the 4000-pixel limit, so photos of this size are not scaled and distances in them can be
// compared with the stored page directly.
constexpr QSize cameraSize(3000, 2000);

// Left half red, right half blue, so that a turn shows in where the colours end up.
QImage halvesImage(int width, int height)
{
    // A new QImage holds undefined pixels, so the two rectangles have to cover all of it.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    // Takes the rest of the width, so that no column is left out when it is odd: 5 splits into 2
    // and 3.
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

// The tolerance applies to each channel on its own and leaves room for JPEG loss.
bool nearColour(QRgb pixel, QColor colour, int tolerance = 40)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

TEST(PageNormalisationTest, DecidesHowAnOutlineIsUsed)
{
    // Outlines given by their bounding box in shares of a 3000 x 2000 picture, and one leaning quad.
    const auto box = [](double x, double y, double width, double height) {
        // The corners run clockwise from the top left: box(0.1, 0.1, 0.5, 0.5) gives (300, 200),
        // (1800, 200), (1800, 1200) and (300, 1200).
        const double w = cameraSize.width(), h = cameraSize.height();
        return std::array<QPointF, 4> { QPointF(x * w, y * h), QPointF((x + width) * w, y * h),
                                        QPointF((x + width) * w, (y + height) * h), QPointF(x * w, (y + height) * h) };
    };
    // Cases lie on either side of a bound: confidence 0.6 is enough and 0.59 is not; an area of
    // 0.3 x 0.35 = 0.105 is too little and 0.4 x 0.35 = 0.14 is enough. A whole picture must be
    // nearly filled both ways, as 0.98 x 0.96 is still cropped. The leaning quad spans 2915 of
    // 3000 by 1970 of 2000 pixels, about 0.972 x 0.985, and is whole although the quad itself
    // covers only about 0.8 of the picture.
    const struct
    {
        const char* name;
        std::array<QPointF, 4> corners;
        double confidence;
        OutlineUse expected;
    } cases[] = {
        { "confidence 0.59", box(0.1, 0.1, 0.5, 0.5), 0.59, OutlineUse::none },
        { "confidence 0.6", box(0.1, 0.1, 0.5, 0.5), 0.6, OutlineUse::crop },
        { "0.98 x 0.98 fills the picture", box(0.01, 0.01, 0.98, 0.98), 0.9, OutlineUse::whole },
        { "0.98 x 0.96 is cropped", box(0.01, 0.02, 0.98, 0.96), 0.9, OutlineUse::crop },
        { "0.97 x 0.99 is cropped", box(0.01, 0.005, 0.97, 0.99), 0.9, OutlineUse::crop },
        { "area 0.105 is too small", box(0.2, 0.2, 0.3, 0.35), 0.9, OutlineUse::none },
        { "area 0.14 is straightened", box(0.2, 0.2, 0.4, 0.35), 0.9, OutlineUse::crop },
        { "a leaning quad is judged by its bounding box",
          { QPointF(45, 300), QPointF(2960, 20), QPointF(2900, 1990), QPointF(100, 1700) },
          0.7,
          OutlineUse::whole },
        { "whole but unsure", box(0, 0, 1, 1), 0.5, OutlineUse::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decideOutline(c.corners, c.confidence, cameraSize), c.expected) << c.name;
}

TEST(PageNormalisationTest, DecodesUprightWithinTheLargestSide)
{
    // The longer side is brought down to 4000 and the other follows: 4000 x 4000 / 6000 = 2666.7,
    // rounded to 2667. A side of exactly 4000 is left alone. A quarter turn swaps the sides, so
    // the same picture then gives 2667 x 4000.
    const struct
    {
        const char* name;
        QByteArray bytes;
        QSize expected;
    } cases[] = {
        { "6000 x 4000 JPEG", imageBytes(halvesImage(6000, 4000), "jpeg"), { 4000, 2667 } },
        { "3000 x 2000 JPEG keeps its size", imageBytes(halvesImage(3000, 2000), "jpeg"), { 3000, 2000 } },
        { "4000 x 3000 PNG keeps its size", imageBytes(halvesImage(4000, 3000), "png"), { 4000, 3000 } },
        { "5000 x 1000 TIFF", imageBytes(halvesImage(5000, 1000), "tiff"), { 4000, 800 } },
        { "3000 x 2000 JPEG shown a quarter turned",
          imageBytes(halvesImage(3000, 2000), "jpeg", QImageIOHandler::TransformationRotate90),
          { 2000, 3000 } },
        { "6000 x 4000 JPEG shown a quarter turned",
          imageBytes(halvesImage(6000, 4000), "jpeg", QImageIOHandler::TransformationRotate90),
          { 2667, 4000 } },
        { "HEIC shown a quarter turned", heicWithOrientation(halvesImage(640, 480), 6), { 480, 640 } },
    };
    for (const auto& c : cases) {
        const QImage image = downsampleImage(c.bytes);
        // Has to stop on a wrong size, since the points below are chosen for the expected shape
        // and a null image has no pixels to read.
        ASSERT_EQ(image.size(), c.expected) << c.name;
        // Every source is wider than it is high, so an expected height above the width means a
        // turn.
        const bool turned = c.expected.height() > c.expected.width();
        // Upright: the red half is on the left, or on top once turned a quarter clockwise.
        const QPoint redPart
            = turned ? QPoint(image.width() / 2, image.height() / 4) : QPoint(image.width() / 4, image.height() / 2);
        // At a quarter and three quarters of the way, the points lie in the middle of their
        // halves, far from the edge where the colours may blend.
        const QPoint bluePart = turned ? QPoint(image.width() / 2, image.height() * 3 / 4)
                                       : QPoint(image.width() * 3 / 4, image.height() / 2);
        EXPECT_TRUE(nearColour(image.pixel(redPart), Qt::red)) << c.name;
        EXPECT_TRUE(nearColour(image.pixel(bluePart), Qt::blue)) << c.name;
    }
    EXPECT_TRUE(downsampleImage("Shopping list\nEggs\n").isNull());
    EXPECT_TRUE(downsampleImage({}).isNull());
}

TEST(PageNormalisationTest, StraightensAPhotographedCard)
{
    // The card's sides: top 1650, bottom 1630, left 1080, right 1060 pixels, roughly.
    const std::array<QPointF, 4> corners { QPointF(700, 420), QPointF(2350, 560), QPointF(2250, 1620),
                                           QPointF(620, 1500) };
    const std::optional<PageCandidate> page = makePageCandidate(imageBytes(cardPhoto(cameraSize, corners), "jpeg"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->looksLikeDocument);
    EXPECT_FALSE(page->isLowResolution);
    EXPECT_FALSE(page->id.isNull());
    const QImage image = decodedImage(page->imageData);
    // The page takes the longer of each pair of opposite sides. The top is sqrt(1650² + 140²) =
    // 1656 against 1634 for the bottom, and the left is sqrt(80² + 1080²) = 1083 against 1065 for
    // the right.
    EXPECT_NEAR(image.width(), 1656, 8);
    EXPECT_NEAR(image.height(), 1083, 8);
    // Not mirrored or turned: the blue band runs along the top, the photo box sits on the left.
    EXPECT_TRUE(nearColour(image.pixel(image.width() / 2, image.height() * 5 / 100), QColor(150, 175, 205)));
    // Points are given as shares of the size, because the size itself may be off by up to 8
    // pixels.
    EXPECT_TRUE(nearColour(image.pixel(image.width() * 17 / 100, image.height() / 2), QColor(120, 110, 100)));
    EXPECT_TRUE(nearColour(image.pixel(image.width() * 80 / 100, image.height() * 17 / 100), QColor(236, 233, 224)));
    // The JFIF header: density in dots per inch (unit 1), 72 across and down.
    EXPECT_EQ(page->imageData.mid(6, 5), QByteArray("JFIF\0", 5));
    // Two bytes of version follow the identifier. Byte 13 is then the unit, and the two densities
    // are big-endian: 0x0048 = 72.
    EXPECT_EQ(page->imageData.mid(13, 5).toHex(), "0100480048");
}

TEST(PageNormalisationTest, OffersTheWholePictureWhenTheOutlineFillsItOrIsUnusable)
{
    // The first card spans 2958 x 1967 of the 3000 x 2000 pixels, so it counts as a document
    // without being cropped. The second covers 500 x 315 pixels, about 2.6 % of the picture, and
    // its outline is ignored.
    const struct
    {
        const char* name;
        QImage photo;
        bool looksLikeDocument;
    } cases[] = {
        { "a card that fills the picture",
          cardPhoto(cameraSize, { QPointF(25, 18), QPointF(2978, 30), QPointF(2970, 1985), QPointF(20, 1976) }), true },
        { "a card under 12 % of the picture",
          cardPhoto(cameraSize, { QPointF(1300, 900), QPointF(1800, 900), QPointF(1800, 1215), QPointF(1300, 1215) }),
          false },
        { "no card at all", noisyBackground(cameraSize), false },
    };
    for (const auto& c : cases) {
        const std::optional<PageCandidate> page = makePageCandidate(imageBytes(c.photo, "jpeg"));
        ASSERT_TRUE(page) << c.name;
        EXPECT_EQ(page->looksLikeDocument, c.looksLikeDocument) << c.name;
        EXPECT_EQ(decodedImage(page->imageData).size(), cameraSize) << c.name;
        EXPECT_FALSE(page->isLowResolution) << c.name;
    }
}

TEST(PageNormalisationTest, LowResolutionIsMeasuredOnTheStoredImage)
{
    // A 900 x 580 card in a 1600 x 1200 photo: the photo is large enough, the page is not.
    const std::optional<PageCandidate> cropped = makePageCandidate(imageBytes(
        cardPhoto({ 1600, 1200 }, { QPointF(350, 310), QPointF(1250, 310), QPointF(1250, 890), QPointF(350, 890) }),
        "jpeg"));
    ASSERT_TRUE(cropped);
    // The card fills 900 x 580 of 1600 x 1200 pixels, about 27 % of the photo, which is enough for
    // it to be cropped.
    EXPECT_TRUE(cropped->looksLikeDocument);
    EXPECT_TRUE(cropped->isLowResolution);
    EXPECT_NEAR(decodedImage(cropped->imageData).width(), 900, 6);

    // With no outline to crop to, the whole 800 x 599 picture is the stored page, and that size is
    // already too low.
    const std::optional<PageCandidate> small = makePageCandidate(imageBytes(noisyBackground({ 800, 599 }), "png"));
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->looksLikeDocument);
    EXPECT_TRUE(small->isLowResolution);
}

TEST(PageNormalisationTest, TransparencyBecomesWhiteNotBlack)
{
    // A fully transparent pixel has the colour value 0, which turns black if the alpha channel is
    // simply dropped, and the stored JPEG can't hold one.
    QImage drawing(800, 600, QImage::Format_ARGB32);
    drawing.fill(Qt::transparent);
    // The temporary painter ends with this statement, so the drawing is finished before it is
    // encoded.
    QPainter(&drawing).fillRect(100, 100, 50, 50, Qt::black);
    const std::optional<PageCandidate> page = makePageCandidate(imageBytes(drawing, "png"));
    ASSERT_TRUE(page);
    const QImage image = decodedImage(page->imageData);
    EXPECT_TRUE(nearColour(image.pixel(700, 500), Qt::white, 8));
    EXPECT_TRUE(nearColour(image.pixel(120, 120), Qt::black, 8));
}

TEST(PageNormalisationTest, NoCandidateFromWhatIsNoImage)
{
    EXPECT_FALSE(makePageCandidate("Shopping list\nEggs\n"));
    EXPECT_FALSE(makePageCandidate(QByteArray(5000, '\xff')));
    EXPECT_FALSE(makePageCandidate({}));
}

// Every page drawn by renderPDFPages, by size.
QList<QSize> drawnSizes(const QByteArray& pdf, int pageLimit = 100)
{
    QList<QSize> sizes;
    const int drawn = renderPDFPages(pdf, pageLimit, [&](const QImage& page) {
        EXPECT_FALSE(page.hasAlphaChannel());
        sizes << page.size();
    });
    // The returned number has to match the pages that reached the callback, also when there are
    // none.
    EXPECT_EQ(drawn, sizes.size());
    return sizes;
}

TEST(PageNormalisationTest, DrawsPdfPagesAtTwiceTheirSize)
{
    // Sizes are doubled from points to pixels: an A4 page of 595 x 842 gives 1190 x 1684.
    EXPECT_EQ(drawnSizes(writtenPdf({ { 300, 200 }, { 595, 842 }, { 250, 150 } })),
              QList<QSize>({ { 600, 400 }, { 1190, 1684 }, { 500, 300 } }));
    EXPECT_TRUE(drawnSizes(QByteArray(3000, 'x')).isEmpty());
    EXPECT_TRUE(drawnSizes(handWrittenPdf({})).isEmpty());
}

TEST(PageNormalisationTest, DrawsNoPdfPageLargerThanAPhotoAndStopsAtTheLimit)
{
    // A poster page would be 6000 x 4000 at twice its size.
    EXPECT_EQ(drawnSizes(writtenPdf({ { 3000, 2000 } })), QList<QSize>({ { 4000, 2667 } }));
    const QByteArray twelvePages = writtenPdf(QList<QSizeF>(12, QSizeF(300, 200)));
    EXPECT_EQ(drawnSizes(twelvePages, 10).size(), 10);
    EXPECT_EQ(drawnSizes(twelvePages, 3).size(), 3);
}

} // namespace
