#include "platform/images/ImageCoding.h"

#include "support/HeicFiles.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// Left half red, right half blue, so that a turn shows in where the colours end up.
QImage twoColourImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    return bytes;
}

// A JPEG whose pixels are stored as given and whose EXIF orientation tag says how to show them
// (6: turn a quarter clockwise), as cameras write it. Qt's writer would turn the pixels instead.
QByteArray jpegWithOrientation(const QImage& image, quint8 orientation)
{
    const QByteArray exif = QByteArray::fromHex("ffe10022"
                                                "457869660000"
                                                "4d4d002a00000008"
                                                "0001"
                                                "011200030000000100")
        + QByteArray(1, char(orientation))
        + QByteArray::fromHex("0000"
                              "00000000");
    QByteArray jpeg = encode(image, "jpeg");
    return jpeg.insert(2, exif);
}

struct Decoded
{
    QByteArray format;
    QImage image;
};

Decoded decodeAsStored(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    return { reader.format(), reader.read() };
}

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qBlue(c) < 60;
}
bool isBlue(QRgb c)
{
    return qBlue(c) > 200 && qRed(c) < 60;
}

TEST(ImageCodingTest, ThumbnailsFitIntoSixHundredPixelsWithoutEnlarging)
{
    struct Case
    {
        QSize source;
        QSize thumbnail;
    };
    const Case cases[] = {
        { { 4000, 3000 }, { 600, 450 } }, { { 3000, 4000 }, { 450, 600 } }, { { 1200, 1200 }, { 600, 600 } },
        { { 1000, 333 }, { 600, 200 } },  { { 300, 200 }, { 300, 200 } },   { { 600, 10 }, { 600, 10 } },
    };
    for (const Case& c : cases) {
        const auto thumbnail = makeThumbnailData(encode(twoColourImage(c.source.width(), c.source.height()), "jpeg"));
        ASSERT_TRUE(thumbnail) << c.source.width() << "x" << c.source.height();
        const Decoded decoded = decodeAsStored(*thumbnail);
        EXPECT_EQ(decoded.format, "jpeg");
        EXPECT_EQ(decoded.image.size(), c.thumbnail) << c.source.width() << "x" << c.source.height();
    }
}

TEST(ImageCodingTest, PngAndOtherFormatsAlsoGiveJpegThumbnails)
{
    const auto thumbnail = makeThumbnailData(encode(twoColourImage(1800, 900), "png"));
    ASSERT_TRUE(thumbnail);
    const Decoded decoded = decodeAsStored(*thumbnail);
    EXPECT_EQ(decoded.format, "jpeg");
    EXPECT_EQ(decoded.image.size(), QSize(600, 300));
}

TEST(ImageCodingTest, OrientationTagTurnsTheThumbnailUprightButNotThePixelSize)
{
    // Stored sideways: tagged to be shown turned a quarter clockwise, so the left half (red) is
    // on top once upright.
    const QByteArray photo = jpegWithOrientation(twoColourImage(1600, 800), 6);
    ASSERT_EQ(decodeAsStored(photo).image.size(), QSize(1600, 800));

    const auto thumbnail = makeThumbnailData(photo);
    ASSERT_TRUE(thumbnail);
    const QImage upright = decodeAsStored(*thumbnail).image;
    ASSERT_EQ(upright.size(), QSize(300, 600));
    EXPECT_TRUE(isRed(upright.pixel(150, 100)));
    EXPECT_TRUE(isBlue(upright.pixel(150, 500)));

    EXPECT_EQ(imagePixelSize(photo), QSizeF(1600, 800));
    const QImage uprightPhoto = ImageCoding::decodeUpright(photo);
    EXPECT_EQ(uprightPhoto.size(), QSize(800, 1600));
    EXPECT_EQ(decodeCGImage(photo).size(), QSize(1600, 800));
}

TEST(ImageCodingTest, HeicPhotosFromThePhoneDecodeUprightWithTheirStoredSize)
{
    const QByteArray photo = heicWithOrientation(twoColourImage(1600, 800), 6);
    ASSERT_TRUE(photo.size() > 100);

    EXPECT_EQ(imagePixelSize(photo), QSizeF(1600, 800));
    EXPECT_EQ(decodeCGImage(photo).size(), QSize(1600, 800));
    EXPECT_EQ(ImageCoding::decodeUpright(photo).size(), QSize(800, 1600));

    const auto thumbnail = makeThumbnailData(photo);
    ASSERT_TRUE(thumbnail);
    const Decoded decoded = decodeAsStored(*thumbnail);
    EXPECT_EQ(decoded.format, "jpeg");
    ASSERT_EQ(decoded.image.size(), QSize(300, 600));
    EXPECT_TRUE(isRed(decoded.image.pixel(150, 100)));
    EXPECT_TRUE(isBlue(decoded.image.pixel(150, 500)));

    EXPECT_FALSE(makeThumbnailData(photo.left(photo.size() / 2)));
}

// Highest resident memory of this process so far, in MiB.
long peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// A JPEG whose frame header declares `size` while its data codes 64 x 64 pixels. Decoders go by
// the header; a progressive one buffers every declared pixel, even for a scaled-down read.
QByteArray jpegDeclaring(QSize size, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(twoColourImage(64, 64)));
    const qsizetype frame = bytes.indexOf(progressive ? "\xff\xc2" : "\xff\xc0");
    EXPECT_GT(frame, 0);
    bytes[frame + 5] = char(size.height() >> 8);
    bytes[frame + 6] = char(size.height() & 0xff);
    bytes[frame + 7] = char(size.width() >> 8);
    bytes[frame + 8] = char(size.width() & 0xff);
    return bytes;
}

// Small files that make a decoder produce far more pixels than the decoding budget or their own
// header allows. Photo import, display and thumbnails refuse them before the large buffers exist.
TEST(ImageCodingTest, DecompressionBombsGiveNothing)
{
    const std::pair<const char*, QByteArray> cases[] = {
        { "HEIC declaring 23x37, coding 4096x4096", heicBomb() },
        { "progressive JPEG declaring 17000x17000", jpegDeclaring({ 17000, 17000 }, true) },
    };
    const long before = peakMemoryMiB();
    for (const auto& [name, bytes] : cases) {
        ASSERT_LT(bytes.size(), 4096) << name;
        EXPECT_TRUE(decodeCGImage(bytes).isNull()) << name;
        EXPECT_TRUE(ImageCoding::decodeUpright(bytes).isNull()) << name;
        EXPECT_FALSE(makeThumbnailData(bytes)) << name;
    }
    EXPECT_LT(peakMemoryMiB() - before, 32) << "a decoder allocated the large picture";
}

// The coded picture of a HEIC may be a little larger than its header says (rounded up to whole
// coding blocks); that is no bomb.
TEST(ImageCodingTest, HeicOfAnySizeDecodesWhole)
{
    for (const QSize size : { QSize(1001, 333), QSize(333, 1001), QSize(31, 17) }) {
        const QByteArray photo = heicWithOrientation(twoColourImage(size.width(), size.height()));
        EXPECT_EQ(decodeCGImage(photo).size(), size);
        const auto thumbnail = makeThumbnailData(photo);
        ASSERT_TRUE(thumbnail) << size.width() << "x" << size.height();
    }
}

TEST(ImageCodingTest, BytesThatAreNoImageGiveNothing)
{
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("not an image at all"),
        encode(twoColourImage(64, 64), "jpeg").left(20),
    };
    for (const QByteArray& bytes : inputs) {
        EXPECT_FALSE(makeThumbnailData(bytes)) << bytes.toHex().constData();
        EXPECT_EQ(imagePixelSize(bytes), QSizeF(0, 0)) << bytes.toHex().constData();
        EXPECT_TRUE(decodeCGImage(bytes).isNull()) << bytes.toHex().constData();
    }
}

TEST(ImageCodingTest, PixelSizeOfAPlainImage)
{
    EXPECT_EQ(imagePixelSize(encode(twoColourImage(4000, 3000), "jpeg")), QSizeF(4000, 3000));
    EXPECT_EQ(imagePixelSize(encode(twoColourImage(17, 5), "png")), QSizeF(17, 5));
}

TEST(ImageCodingTest, JpegDataEncodesAtTheGivenQuality)
{
    const QImage image = twoColourImage(600, 450);
    const auto thumbnail = jpegData(image, 0.8);
    ASSERT_TRUE(thumbnail);
    const Decoded decoded = decodeAsStored(*thumbnail);
    EXPECT_EQ(decoded.format, "jpeg");
    EXPECT_EQ(decoded.image.size(), QSize(600, 450));

    // Noise makes the size follow the quality.
    QImage noisy(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            noisy.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
    EXPECT_LT(jpegData(noisy, 0.8)->size(), jpegData(noisy, 0.9)->size());
    EXPECT_LT(jpegData(noisy, 0.1)->size(), jpegData(noisy, 0.8)->size());

    EXPECT_FALSE(jpegData(QImage(), 0.8));
}

// A little-endian TIFF with one 8-bit grey strip per page; page sizes tell the pages apart.
QByteArray twoPageTiff(QSize first, QSize second)
{
    QByteArray out("II*\0\0\0\0\0", 8);
    auto put16 = [&](int pos, quint16 v) {
        out[pos] = char(v & 0xff);
        out[pos + 1] = char(v >> 8);
    };
    auto put32 = [&](int pos, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out[pos + i] = char((v >> (8 * i)) & 0xff);
    };
    int linkPosition = 4;
    for (const QSize& size : { first, second }) {
        const int pixels = size.width() * size.height();
        const int dataPosition = int(out.size());
        out.append(QByteArray(pixels, char(0x80)));
        if (out.size() % 2)
            out.append('\0');
        const int ifd = int(out.size());
        put32(linkPosition, quint32(ifd));
        const quint16 entries[][2] = {
            { 256, quint16(size.width()) },
            { 257, quint16(size.height()) },
            { 258, 8 },
            { 259, 1 },
            { 262, 1 },
            { 273, 0 },
            { 277, 1 },
            { 278, quint16(size.height()) },
            { 279, 0 },
        };
        const int count = int(std::size(entries));
        out.append(QByteArray(2 + count * 12 + 4, '\0'));
        put16(ifd, quint16(count));
        for (int i = 0; i < count; ++i) {
            const int e = ifd + 2 + i * 12;
            const quint16 tag = entries[i][0];
            put16(e, tag);
            const bool wide = tag == 273 || tag == 279;
            put16(e + 2, wide ? 4 : 3);
            put32(e + 4, 1);
            if (tag == 273)
                put32(e + 8, quint32(dataPosition));
            else if (tag == 279)
                put32(e + 8, quint32(pixels));
            else
                put16(e + 8, entries[i][1]);
        }
        linkPosition = ifd + 2 + count * 12;
    }
    return out;
}

TEST(ImageCodingTest, DecodeGivesTheFirstImageOfAMultiImageFile)
{
    const QByteArray tiff = twoPageTiff({ 7, 3 }, { 5, 9 });
    {
        QBuffer buffer;
        buffer.setData(tiff);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        ASSERT_EQ(reader.imageCount(), 2) << "test file or TIFF plug-in missing";
    }
    EXPECT_EQ(decodeCGImage(tiff).size(), QSize(7, 3));
}

} // namespace

TEST(ImageCodingTest, ScaledDecodeNeverGivesMorePixelsThanAsked)
{
    // A side that shrinks below one pixel keeps one, and the other side must give way instead.
    const struct
    {
        QSize stored;
        qint64 maxPixels;
        QSize expected;
    } cases[] = {
        { { 400, 300 }, 4096, { 73, 55 } }, { { 1, 16385 }, 4096, { 1, 4096 } }, { { 16385, 1 }, 4096, { 4096, 1 } },
        { { 3, 9000 }, 100, { 1, 100 } },   { { 64, 64 }, 4096, { 64, 64 } },
    };
    for (const auto& c : cases) {
        for (const char* format : { "png", "bmp" }) {
            const QImage image = ImageCoding::decodeUpright(
                encode(twoColourImage(c.stored.width(), c.stored.height()), format), c.maxPixels);
            EXPECT_EQ(image.size(), c.expected) << format << " " << c.stored.width() << "x" << c.stored.height();
        }
    }
}

TEST(ImageCodingTest, PicturesOfExtremeShapesAreAveragedDown)
{
    // Longer than Qt's smooth scaling handles in reasonable time: averaged over boxes instead.
    const QImage wide = twoColourImage(70'000, 2);
    // Turned a quarter clockwise: red on top, blue below.
    const QImage tall = wide.transformed(QTransform().rotate(90));
    for (const QImage& picture : { wide, tall }) {
        const bool isWide = picture.width() > picture.height();
        const QImage image = ImageCoding::decodeUpright(encode(picture, "png"), 700);
        ASSERT_EQ(image.size(), isWide ? QSize(700, 1) : QSize(1, 700));
        // Each pixel is the average of one colour's pixels, so the halves stay apart.
        EXPECT_EQ(image.pixel(0, 0), QColor(Qt::red).rgb());
        EXPECT_EQ(isWide ? image.pixel(699, 0) : image.pixel(0, 699), QColor(Qt::blue).rgb());
        EXPECT_EQ(ImageCoding::decodeFitted(encode(picture, "bmp"), 350).size(), isWide ? QSize(350, 1) : QSize(1, 350));
    }
}

// A JPEG cut anywhere before its end decodes with grey where the data stops; it counts as cut. An
// embedded thumbnail's end marker, ahead of the picture, does not make a cut file whole.
TEST(ImageCodingTest, AJpegCutBeforeItsEndIsTruncated)
{
    const QByteArray whole = encode(twoColourImage(400, 300), "jpeg");
    QByteArray withThumbnail = whole;
    // An APP1 segment that holds a small JPEG, end marker included.
    const QByteArray thumbnail = QByteArray::fromHex("ffd8ffd9");
    const int length = 2 + 6 + thumbnail.size();
    withThumbnail.insert(2, QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xff)
                                + QByteArray("Exif\0\0", 6) + thumbnail);
    const struct
    {
        const char* what;
        QByteArray bytes;
        bool truncated;
    } cases[] = {
        { "whole", whole, false },
        { "whole with a thumbnail", withThumbnail, false },
        { "cut in the picture's data", whole.left(whole.size() * 2 / 3), true },
        { "cut in the picture's data, with a thumbnail", withThumbnail.left(withThumbnail.size() * 2 / 3), true },
        { "cut in a header segment", whole.left(30), true },
        { "only the start marker", whole.left(2), true },
        { "bytes after the end marker", whole + QByteArray(100, '\0'), false },
        { "a PNG", encode(twoColourImage(40, 30), "png"), false },
        { "no image", QByteArray("plain text"), false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(ImageCoding::isTruncatedJpeg(test.bytes), test.truncated);
    }
}
