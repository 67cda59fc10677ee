/*
 * Checks how text is taken from images and PDFs. extractPDFText uses a PDF's own text, trimmed,
 * unless that is blank; otherwise it draws the pages and hands each image to a line reader,
 * joining lines by one line feed and pages by two. FakeLineReader both supplies the answers and
 * records the images, so a test can tell whether recognition ran and on what. Other tests use the
 * device's recogniser, and the limits on pages, text length and pixels are covered as well.
 */
#include "services/scanning/recognition/TextRecognition.h"

#include "platform/pdf/PdfReader.h"
#include "services/scanning/recognition/ScanRecognizer.h"
#include "support/HostileFiles.h"
#include "support/PdfFiles.h"
#include "support/TextImages.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

// Stands in for the device's recogniser: hands out the given pages' lines in turn and keeps the
// images it was shown.
struct FakeLineReader
{
    QList<QStringList> pages;
    QList<QImage> shown;

    // The returned function holds a pointer to this object, so the fake must stay in place and
    // outlive each call.
    TextLineReader reader()
    {
        return [this](const QImage& image) {
            // Added before the lookup, so that size() - 1 is the index of this image and the first
            // one gets pages[0]. Past the end value() gives an empty list, so a fake without pages
            // reads each image as blank.
            shown << image;
            return pages.value(shown.size() - 1);
        };
    }
};

// A page drawn from pixels only, as a scanner writes it: no text of its own.
void drawScan(QPainter& painter, int page)
{
    // Covers 20 to 80 across and 20 to at least 60 down, so the point (50, 50) is black on each
    // page. The height grows with the page number: 40, 50, 60.
    painter.fillRect(20, 20, 60, 40 + 10 * page, Qt::black);
}

TEST(TextRecognitionTest, RecognizedLinesAreJoinedByOneLineFeedAndNotTrimmed)
{
    const struct
    {
        const char* name;
        QStringList lines;
        QString text;
    } cases[] = {
        { "no lines", {}, QString() },
        { "one line", { QStringLiteral("Shopping list") }, QStringLiteral("Shopping list") },
        { "two lines",
          { QStringLiteral("Shopping list"), QStringLiteral("Eggs") },
          QStringLiteral("Shopping list\nEggs") },
        { "spaces kept", { QStringLiteral("  indented "), QStringLiteral("x") }, QStringLiteral("  indented \nx") },
    };
    // The pixels are left unset, as the fake doesn't look at them.
    QImage image(10, 10, QImage::Format_RGB32);
    for (const auto& c : cases) {
        FakeLineReader fake { { c.lines }, {} };
        EXPECT_EQ(recognizeText(image, fake.reader()), c.text) << c.name;
    }
}

TEST(TextRecognitionTest, RecognizeTextReadsADrawnPageWithTheDeviceRecogniser)
{
    const QImage page = drawTextPage({ QStringLiteral("Shopping list"), QStringLiteral("Eggs and milk 12") }).image;
    const QStringList lines = recognizeText(page).split(QLatin1Char('\n'));
    // Has to stop on a wrong number of lines, since the checks below index into the list.
    ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join(QLatin1Char('|')));
    EXPECT_EQ(normalisedText(lines[0]), QStringLiteral("shopping list"));
    EXPECT_EQ(normalisedText(lines[1]), QStringLiteral("eggs and milk 12"));

    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(recognizeText(blank), QString());
}

TEST(TextRecognitionTest, APdfsOwnTextIsTakenTrimmedWithoutRecognition)
{
    const struct
    {
        const char* name;
        QList<QByteArray> pages;
        QString text;
    } cases[] = {
        // Its own text is the two pages' texts joined: spaces, "Hello" and a line feed.
        { "spaces and a line break around", { textLines({ "  Hello" }), "" }, QStringLiteral("Hello") },
        { "lines of several pages",
          { textLines({ "First line", "Second line" }), textLines({ "Next page" }) },
          QStringLiteral("First line\nSecond line\nNext page") },
    };
    // Makes sure that the first PDF's own text really has blanks at both ends; without them the
    // case would pass even if nothing were trimmed.
    const QString ownText = PdfReader::open(handWrittenPdf(cases[0].pages))->text();
    ASSERT_TRUE(ownText.startsWith(QLatin1Char(' ')) && ownText.endsWith(QLatin1Char('\n'))) << qPrintable(ownText);
    for (const auto& c : cases) {
        // Has an answer ready, so a needless call to the reader would show in the text as well as
        // in the images shown.
        FakeLineReader fake { { { QStringLiteral("recognised") } }, {} };
        EXPECT_EQ(extractPDFText(handWrittenPdf(c.pages), fake.reader()), c.text) << c.name;
        EXPECT_TRUE(fake.shown.isEmpty()) << c.name;
    }
}

TEST(TextRecognitionTest, APdfWhoseOwnTextIsBlankIsRecognisedPageByPage)
{
    const QByteArray pdf = handWrittenPdf({ textLines({ "   " }), textLines({ " ", "  " }) }, { 300, 200 });
    // Spaces must count as no text. This confirms that the PDF is of that kind before the fallback
    // to recognition is tested.
    ASSERT_TRUE(PdfReader::open(pdf)->text().trimmed().isEmpty());
    FakeLineReader fake { { { QStringLiteral("Alpha") }, { QStringLiteral("Bravo") } }, {} };

    EXPECT_EQ(extractPDFText(pdf, fake.reader()), QStringLiteral("Alpha\n\nBravo"));
    EXPECT_EQ(fake.shown.size(), 2);
}

TEST(TextRecognitionTest, ScannedPagesAreDrawnAtTwiceTheirSizeAndJoinedByTwoLineFeeds)
{
    const QByteArray pdf = writtenPdf({ { 300, 200 }, { 200, 300 }, { 612, 792 } }, drawScan);
    // The middle page reads as nothing and still keeps its place.
    FakeLineReader fake { { { QStringLiteral("Alpha"), QStringLiteral("Bravo") }, {}, { QStringLiteral("Charlie") } },
                          {} };

    // The empty middle page keeps the separators on both sides, two line feeds before it and two
    // after, hence four in a row.
    EXPECT_EQ(extractPDFText(pdf, fake.reader()), QStringLiteral("Alpha\nBravo\n\n\n\nCharlie"));

    ASSERT_EQ(fake.shown.size(), 3);
    EXPECT_EQ(fake.shown[0].size(), QSize(600, 400));
    EXPECT_EQ(fake.shown[1].size(), QSize(400, 600));
    EXPECT_EQ(fake.shown[2].size(), QSize(1224, 1584));
    for (const QImage& image : fake.shown) {
        // The bottom right corner lies outside what drawScan paints and must come out as opaque
        // white paper.
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(255, 255, 255));
        // Pixel (100, 100) is the point (50, 50) at twice the size, inside the black rectangle.
        EXPECT_EQ(image.pixel(100, 100), qRgb(0, 0, 0));
    }
}

TEST(TextRecognitionTest, AHugePageIsDrawnNoLargerThanFourThousandPixelsASide)
{
    // Twice 14,400 points is 28,800 pixels: 3.3 GB for the square page at full size.
    const QByteArray pdf = writtenPdf({ { 14400, 14400 }, { 14400, 720 }, { 720, 14400 } }, drawScan);
    FakeLineReader fake { { { QStringLiteral("Square") }, { QStringLiteral("Wide") }, { QStringLiteral("Tall") } },
                          {} };

    EXPECT_EQ(extractPDFText(pdf, fake.reader()), QStringLiteral("Square\n\nWide\n\nTall"));

    ASSERT_EQ(fake.shown.size(), 3);
    // The longer side is held at 4000 and the shape is kept: 14,400 x 720 points would be 28,800 x
    // 1440 pixels, and 1440 x 4000 / 28,800 = 200.
    EXPECT_EQ(fake.shown[0].size(), QSize(4000, 4000));
    EXPECT_EQ(fake.shown[1].size(), QSize(4000, 200));
    EXPECT_EQ(fake.shown[2].size(), QSize(200, 4000));
}

TEST(TextRecognitionTest, BytesThatAreNoReadablePdfGiveNoText)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "empty", {} },
        { "garbage", QByteArray(4096, '\x17') },
        { "a text file", "Shopping list\nEggs\n" },
        { "no pages (/Count 0)", handWrittenPdf({}) },
    };
    for (const auto& c : cases) {
        // The fake would answer if it were asked, so an empty text together with no image shown
        // means that no page got as far as recognition.
        FakeLineReader fake { { { QStringLiteral("recognised") } }, {} };
        EXPECT_EQ(extractPDFText(c.bytes, fake.reader()), QString()) << c.name;
        EXPECT_TRUE(fake.shown.isEmpty()) << c.name;
    }
}

TEST(TextRecognitionTest, AScannedPdfIsReadWithTheDeviceRecogniser)
{
    // Each page holds a picture of text, drawn at one pixel per point, so the PDF has no text of its own.
    const QStringList pages { QStringLiteral("Harbour lantern"), QStringLiteral("Orchard meadow") };
    const QByteArray pdf = writtenPdf({ { 500, 150 }, { 500, 150 } }, [&](QPainter& painter, int page) {
        painter.drawImage(0, 0, drawTextPage({ pages[page] }, { 500, 150 }, 32).image);
    });

    // Each page holds a single line, so splitting at two line feeds gives one entry per page.
    const QStringList read = extractPDFText(pdf).split(QStringLiteral("\n\n"));

    ASSERT_EQ(read.size(), 2) << qPrintable(read.join(QLatin1Char('|')));
    EXPECT_EQ(normalisedText(read[0]), normalisedText(pages[0]));
    EXPECT_EQ(normalisedText(read[1]), normalisedText(pages[1]));
}


TEST(TextRecognitionTest, OnlyTheFirstPagesAndBoundedTextAreTaken)
{
    // Twenty thousand blank pages were once drawn and read one by one, for minutes.
    FakeLineReader blank;
    // Ten pages that read as nothing are joined by 9 separators of 2 line feeds, 18 in all.
    // Recognised text is not trimmed, or nothing would be left.
    EXPECT_EQ(extractPDFText(blankPagesPdf(20'000), blank.reader()), QString(9 * 2, QLatin1Char('\n')));
    EXPECT_EQ(blank.shown.size(), maxPDFPages);

    // This text is the PDF's own, so no reader is passed. There are two pages more than the page
    // limit, at 40,000 characters each, and the result must be cut to exactly maxTextLength.
    const QByteArray longLine = "BT /F1 1 Tf 0 0 Td (" + QByteArray(40'000, 'x') + ") Tj ET";
    const QString text = extractPDFText(handWrittenPdf(QList<QByteArray>(maxPDFPages + 2, longLine)));
    EXPECT_EQ(text.size(), maxTextLength);
}

TEST(TextRecognitionTest, ScansThatCannotBeDecodedAreNamedAndAnyShapeWithinTheBudgetIsRead)
{
    const ScanRecognizer recognizer = ScanRecognizer::standard();
    // A scan is its bytes, whether they are a PDF, and a name that may be left out; without one
    // the message says Scan.
    EXPECT_EQ(recognizer.read({ encryptedPdf(), true, QStringLiteral("locked.pdf") }).problem,
              QStringLiteral("locked.pdf needs a password."));
    EXPECT_EQ(recognizer.read({ hugeCanvasGif(), false }).problem, QStringLiteral("Scan is too large to be read."));
    EXPECT_EQ(recognizer.read({ QByteArrayLiteral("no image"), false, QStringLiteral("x.png") }).problem, QString())
        << "a file that is simply no image gives no text and no message";

    // Brought down to the recogniser's pixels first, then to its longest side: once slower than any
    // limit on a picture this shape.
    const ScanReading wide = recognizer.read({ wideBmp(), false, QStringLiteral("wide.bmp") });
    EXPECT_EQ(wide.problem, QString());
    // The longer side is brought to 4000 while the short one stays at 1 pixel and does not vanish
    // in the scaling.
    EXPECT_EQ(ScanRecognizer::decodedImage(wideBmp()).size(), QSize(4000, 1));
}

} // namespace
