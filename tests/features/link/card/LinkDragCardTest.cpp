#include "features/link/card/LinkDragCard.h"

#include "features/link/card/LinkPreviewCache.h"
#include "support/Completion.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

namespace link_drag_card_test {

using Kind = LinkItemSelection::Kind;

QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

LinkDragItem itemWithPreview(QByteArray preview, Kind kind = Kind::photo)
{
    return { kind, QStringLiteral("Harbour at dusk"), std::nullopt, std::move(preview) };
}

void waitForDecode(const QByteArray& bytes)
{
    LinkPreviewCache& cache = LinkPreviewCache::shared();
    waitUntil(&cache, &LinkPreviewCache::decoded,
              [&] { return cache.image(bytes).has_value() || cache.isUndecodable(bytes); });
}

class LinkDragCardTest : public ::testing::Test
{
protected:
    void SetUp() override { LinkPreviewCache::shared().clear(); }
    void TearDown() override { LinkPreviewCache::shared().clear(); }
};

TEST_F(LinkDragCardTest, JpegPreviewIsReducedToItsLongestSideOf640AndNeverEnlarged)
{
    struct Case
    {
        QSize image;
        QSize expected;
    };
    const Case cases[] = {
        { { 1000, 500 }, { 640, 320 } },
        { { 300, 200 }, { 300, 200 } },
        // 0.6394 rounds up to a whole pixel.
        { { 1001, 1 }, { 640, 1 } },
        { { 500, 1000 }, { 320, 640 } },
        { { 640, 640 }, { 640, 640 } },
    };
    for (const Case& test : cases) {
        QImage image(test.image, QImage::Format_RGB32);
        image.fill(Qt::red);
        const std::optional<QByteArray> jpeg = LinkDragCard::jpegPreview(image);
        ASSERT_TRUE(jpeg) << test.image.width() << "x" << test.image.height();
        QBuffer buffer(const_cast<QByteArray*>(&*jpeg));
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), test.expected) << test.image.width() << "x" << test.image.height();
    }
    EXPECT_FALSE(LinkDragCard::jpegPreview(QImage()));
    EXPECT_FALSE(LinkDragCard::jpegPreview(QImage(0, 10, QImage::Format_RGB32)));
    // Halves go away from zero; a side that would shrink below half a pixel leaves no bitmap.
    EXPECT_EQ(LinkDragCard::jpegPreviewSize({ 1280, 3 }), QSize(640, 2));
    EXPECT_TRUE(LinkDragCard::jpegPreviewSize({ 2000, 1 }).isEmpty());
}

TEST_F(LinkDragCardTest, PreviewFormKeepsTheImageAspectUpToOneAndAQuarterTheWidth)
{
    struct Case
    {
        QSize image;
        qreal width;
        QSizeF expected;
    };
    const Case cases[] = {
        { { 300, 300 }, 400, { 400, 400 } },
        { { 100, 200 }, 400, { 250, 500 } },
        { { 400, 200 }, 380, { 380, 190 } },
        { { 400, 500 }, 360, { 360, 450 } },
    };
    for (const Case& test : cases) {
        const QByteArray bytes = pngBytes(test.image);
        LinkDragCard card(itemWithPreview(bytes), test.width);
        waitForDecode(bytes);
        ASSERT_TRUE(card.showsPreview());
        EXPECT_EQ(card.cardSize(), test.expected) << test.image.width() << "x" << test.image.height();
        EXPECT_EQ(card.cornerRadius(), 18);
        EXPECT_EQ(card.accessibleName(), LinkItemSelection::title(Kind::photo));
    }
}

TEST_F(LinkDragCardTest, DrawnFormScalesWithTheWidthAndNamesAnEmptyTitleUntitled)
{
    LinkDragCard reference({ Kind::note, QString(), QStringLiteral("Travel"), std::nullopt }, 380);
    EXPECT_FALSE(reference.showsPreview());
    EXPECT_EQ(reference.shownTitle(), QStringLiteral("Untitled"));
    EXPECT_EQ(reference.symbolPixelSize(), 60);
    EXPECT_EQ(reference.titleFont().pixelSize(), 26);
    EXPECT_EQ(reference.cornerRadius(), 32);
    EXPECT_EQ(reference.cardSize().width(), 380);
    EXPECT_TRUE(reference.accessibleName().contains(QStringLiteral("Untitled")));

    LinkDragCard wide({ Kind::note, QStringLiteral("Packing list"), std::nullopt, std::nullopt }, 540);
    EXPECT_EQ(wide.shownTitle(), QStringLiteral("Packing list"));
    EXPECT_EQ(wide.titleFont().pixelSize(), qRound(26 * 540.0 / 380));
    EXPECT_DOUBLE_EQ(wide.symbolPixelSize(), 60 * 540.0 / 380);
    EXPECT_DOUBLE_EQ(wide.cornerRadius(), 32 * 540.0 / 380);
    EXPECT_GT(wide.cardSize().height(), reference.cardSize().height());

    // A title too long for three lines shrinks, but not below 0.8 of its size.
    LinkDragCard crowded({ Kind::password, QString(400, u'W'), std::nullopt, std::nullopt }, 380);
    EXPECT_LT(crowded.titleFont().pixelSize(), 26);
    EXPECT_GE(crowded.titleFont().pixelSize(), qCeil(26 * 0.8));
}

TEST_F(LinkDragCardTest, PreviewThatIsNoImageLeavesTheDrawnForm)
{
    const QByteArray bytes("\xff\xd8 not really a picture");
    LinkDragCard card(itemWithPreview(bytes, Kind::document), 380);
    waitForDecode(bytes);
    EXPECT_TRUE(LinkPreviewCache::shared().isUndecodable(bytes));
    EXPECT_FALSE(card.showsPreview());
    EXPECT_EQ(card.cardSize().width(), 380);
    EXPECT_EQ(card.cornerRadius(), 32);

    // Asked again on every repaint, it is not decoded again.
    EXPECT_FALSE(LinkDragCard::previewImage(card.item()));
    EXPECT_EQ(LinkPreviewCache::shared().decodeCount(), 1);
}

TEST_F(LinkDragCardTest, SamePreviewBytesInTwoCardsAreDecodedOnce)
{
    const QByteArray bytes = pngBytes({ 200, 100 });
    LinkDragCard first(itemWithPreview(bytes), 400);
    LinkDragCard second(itemWithPreview(bytes), 360);
    waitForDecode(bytes);
    LinkDragCard third(itemWithPreview(bytes), 540);

    EXPECT_EQ(LinkPreviewCache::shared().decodeCount(), 1);
    EXPECT_TRUE(first.showsPreview());
    EXPECT_TRUE(second.showsPreview());
    EXPECT_TRUE(third.showsPreview());
    EXPECT_EQ(third.cardSize(), QSizeF(540, 270));
}

TEST_F(LinkDragCardTest, CardPaintsInsideItsShadowMargins)
{
    LinkDragCard card({ Kind::audio, QStringLiteral("Interview"), std::nullopt, std::nullopt }, 380);
    card.resize(card.sizeHint());
    const QImage drawn = card.grab().toImage();
    const QMarginsF margins = LinkDragCard::shadowMargins();
    const QPoint middle = QPointF(margins.left() + card.cardSize().width() / 2, margins.top() + 10).toPoint();
    EXPECT_GT(drawn.pixelColor(middle).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
}

} // namespace link_drag_card_test
