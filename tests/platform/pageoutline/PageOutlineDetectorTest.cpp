#include "platform/pageoutline/PageOutlineDetector.h"

#include "support/PagePhotos.h"

#include <QFile>
#include <QLineF>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr QSize photoSize(3000, 2000);

// The outline's bounding box as shares of the picture's width and height.
QSizeF boxShare(const PageOutline& outline, QSize picture)
{
    const QPolygonF polygon({ outline.corners[0], outline.corners[1], outline.corners[2], outline.corners[3] });
    const QRectF box = polygon.boundingRect();
    return { box.width() / picture.width(), box.height() / picture.height() };
}

TEST(PageOutlineDetectorTest, FindsTheCornersOfACardInPerspective)
{
    const struct
    {
        const char* name;
        std::array<QPointF, 4> corners;
    } cases[] = {
        { "leaning", { QPointF(700, 420), QPointF(2350, 560), QPointF(2250, 1620), QPointF(620, 1500) } },
        { "turned the other way", { QPointF(900, 700), QPointF(2100, 380), QPointF(2400, 1350), QPointF(1150, 1800) } },
        { "upright, straight on", { QPointF(500, 400), QPointF(2500, 400), QPointF(2500, 1660), QPointF(500, 1660) } },
    };
    for (const auto& c : cases) {
        const std::optional<PageOutline> outline = PageOutlineDetector::detect(cardPhoto(photoSize, c.corners));
        ASSERT_TRUE(outline) << c.name;
        EXPECT_GE(outline->confidence, 0.6) << c.name;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_LT(QLineF(outline->corners[i], c.corners[i]).length(), 6.0)
                << c.name << ", corner " << i << " at " << outline->corners[i].x() << ", " << outline->corners[i].y();
    }
}

TEST(PageOutlineDetectorTest, ACardThatFillsThePictureIsFoundToItsEdges)
{
    const std::array<QPointF, 4> corners { QPointF(25, 18), QPointF(2978, 30), QPointF(2970, 1985), QPointF(20, 1976) };
    const std::optional<PageOutline> outline = PageOutlineDetector::detect(cardPhoto(photoSize, corners));
    ASSERT_TRUE(outline);
    EXPECT_GE(outline->confidence, 0.6);
    const QSizeF share = boxShare(*outline, photoSize);
    EXPECT_GT(share.width(), 0.97);
    EXPECT_GT(share.height(), 0.97);
}

TEST(PageOutlineDetectorTest, AFlatbedScanGetsItsWholeFrame)
{
    const QImage scan = flatbedScan({ 2480, 3508 });
    const std::optional<PageOutline> outline = PageOutlineDetector::detect(scan);
    ASSERT_TRUE(outline);
    EXPECT_GE(outline->confidence, 0.6);
    EXPECT_EQ(outline->corners[0], QPointF(0, 0));
    EXPECT_EQ(outline->corners[1], QPointF(2480, 0));
    EXPECT_EQ(outline->corners[2], QPointF(2480, 3508));
    EXPECT_EQ(outline->corners[3], QPointF(0, 3508));
}

TEST(PageOutlineDetectorTest, AScanWithAPhotoBoxOnItIsStillTheWholePage)
{
    // A passport's data page scanned to its edges: the photo is a clear box of 15 % of the page,
    // but it is the page's content; cropping to it would lose the rest, the zone at the bottom too.
    QImage scan(1800, 1250, QImage::Format_RGB32);
    scan.fill(QColor(241, 238, 230));
    {
        QPainter painter(&scan);
        painter.fillRect(80, 200, 520, 650, QColor(187, 187, 187));
        for (int y : { 260, 310, 400, 450, 540, 590 })
            painter.fillRect(700, y, 300, 24, QColor(51, 51, 51));
        for (int y : { 1020, 1100 })
            painter.fillRect(70, y, 1450, 40, QColor(17, 17, 17));
    }
    const std::optional<PageOutline> outline = PageOutlineDetector::detect(scan);
    ASSERT_TRUE(outline);
    EXPECT_GE(outline->confidence, 0.6);
    EXPECT_EQ(outline->corners[0], QPointF(0, 0));
    EXPECT_EQ(outline->corners[2], QPointF(1800, 1250));
}

TEST(PageOutlineDetectorTest, NoClearPageInNoiseOrInATinyCard)
{
    const std::optional<PageOutline> none = PageOutlineDetector::detect(noisyBackground(photoSize));
    EXPECT_TRUE(!none || none->confidence < 0.6);

    // 4 % of the picture: too small to be looked at as a page.
    const std::array<QPointF, 4> tiny { QPointF(1300, 900), QPointF(1800, 900), QPointF(1800, 1215),
                                        QPointF(1300, 1215) };
    const std::optional<PageOutline> small = PageOutlineDetector::detect(cardPhoto(photoSize, tiny));
    if (small) {
        const QSizeF share = boxShare(*small, photoSize);
        EXPECT_TRUE(small->confidence < 0.6 || share.width() * share.height() <= 0.12);
    }
    EXPECT_FALSE(PageOutlineDetector::detect(QImage()));
}

// Sides fitted along a shape's edges may meet a little past the picture's border; the corners are
// still the picture's pixels. The picture is a fuzzer's: its width and height code, a format byte,
// then grey pixels repeated to fill it.
TEST(PageOutlineDetectorTest, CornersStayInThePicture)
{
    QFile file(QStringLiteral(MORAVELLE_TEST_DATA "/outline-past-the-border.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QByteArray pixels = bytes.mid(3);
    QImage picture(1 + uchar(bytes[0]) * 5, 1 + uchar(bytes[1]) * 5, QImage::Format_Grayscale8);
    qsizetype next = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.scanLine(y)[x] = uchar(pixels[next++ % pixels.size()]);
    }

    const std::optional<PageOutline> outline = PageOutlineDetector::detect(picture);
    ASSERT_TRUE(outline);
    for (const QPointF& corner : outline->corners) {
        EXPECT_TRUE(corner.x() >= 0 && corner.x() <= picture.width() && corner.y() >= 0
                    && corner.y() <= picture.height())
            << corner.x() << ", " << corner.y();
    }
}

} // namespace
