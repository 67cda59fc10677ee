/*
 * Runs GuardedDecoder on sound, malformed and oversized images and PDFs, and checks the size, text
 * or page count it gives back, or the code of the DecodeError it throws. The input is made in
 * memory by the helpers, and decodeErrorOf() turns a thrown error into a value that a table can
 * compare and a worker thread can hand back. The count of running decodes and the stopped state
 * belong to GuardedDecoder as a whole, not to one test. So the tests that force errors check that
 * the count is back at zero, and the one that calls stopAll() has to call resume() before it ends.
 */
#include "platform/decoding/DecodeError.h"
#include "platform/decoding/GuardedDecoder.h"

#include "support/HostileFiles.h"
#include "support/PdfFiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>

namespace {

QByteArray pngOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// A one-pixel PNG whose header claims `width` x `height` pixels.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    // A PNG opens with 8 bytes of signature and 4 of chunk length, so the header's type stands at
    // 12, its width at 16, its height at 20 and its checksum at 29. The fields are big-endian.
    QByteArray png = pngOf({ 1, 1 });
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The header's checksum covers its type and fields.
    quint32 crc = 0xffffffff;
    // 4 bytes of type and 13 of fields make the 17 from offset 12 up to the checksum at 29.
    for (char byte : png.mid(12, 17)) {
        // Where char is signed, a byte from 0x80 up would spread ones over the upper bits of crc
        // without the cast.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    // With the old checksum a reader could reject the header as damaged before the claimed size
    // mattered.
    qToBigEndian(~crc, png.data() + 29);
    return png;
}

// The code of the DecodeError that `call` throws; none when it throws nothing.
std::optional<int> decodeErrorOf(const std::function<void()>& call)
{
    // Only a DecodeError becomes a value; another exception passes through to the caller.
    try {
        call();
    } catch (const DecodeError& error) {
        return error.code();
    }
    return std::nullopt;
}

std::function<void()> pages(const QByteArray& pdf)
{
    // The lambda holds its own copy of the PDF, since it is called after the argument is gone. It
    // asks for at most 10 pages at scale 2, with no side longer than 4000, and drops the images.
    return [pdf] { GuardedDecoder::renderPdfPages(pdf, 10, 2, 4000, [](const QImage&) {}); };
}

TEST(GuardedDecoderTest, DecodesImagesAndPdfsInTheChild)
{
    EXPECT_EQ(GuardedDecoder::decodeImage(pngOf({ 300, 200 }), 4000).size(), QSize(300, 200));
    // 5000 comes down to 4000, a factor of 0.8, so the height goes from 100 to 80.
    EXPECT_EQ(GuardedDecoder::decodeImage(pngOf({ 5000, 100 }), 4000).size(), QSize(4000, 80)) << "brought down";
    EXPECT_TRUE(GuardedDecoder::decodeImage("Shopping list\n", 4000).isNull()) << "no image";

    QList<QSize> sizes;
    const int drawn = GuardedDecoder::renderPdfPages(writtenPdf({ { 300, 200 }, { 310, 200 }, { 3000, 100 } }), 10, 2,
                                                     4000, [&](const QImage& page) { sizes << page.size(); });
    EXPECT_EQ(drawn, 3);
    // The scale of 2 applies first, then the limit: 3000 x 100 becomes 6000 x 200, and 4000 / 6000
    // of that is 4000 x 133.
    EXPECT_EQ(sizes, QList<QSize>({ { 600, 400 }, { 620, 400 }, { 4000, 133 } }));
    // A PDF that cannot be opened counts as no pages and does not throw.
    EXPECT_EQ(GuardedDecoder::renderPdfPages("%PDF-1.4\nnot really\n", 10, 2, 4000, [](const QImage&) {}), 0);

    const QByteArray text = handWrittenPdf({ textLines({ "Hello" }), textLines({ "World" }) });
    EXPECT_EQ(GuardedDecoder::pdfText(text, 10, 1000).trimmed(), QStringLiteral("Hello\nWorld"));
    EXPECT_EQ(GuardedDecoder::pdfText(text, 1, 1000).trimmed(), QStringLiteral("Hello")) << "first pages only";
    // Not trimmed, as here the exact length counts: the bound of 3 cuts inside the first word.
    EXPECT_EQ(GuardedDecoder::pdfText(text, 10, 3), QStringLiteral("Hel")) << "bounded";
    EXPECT_TRUE(GuardedDecoder::pdfText("Shopping list\n", 10, 1000).isEmpty());
}

// Each once held the program for minutes or took gigabytes; now each ends with its error. A
// decoder stopped at its limits says so: the file may be sound but too much to read here.
TEST(GuardedDecoderTest, HostileFilesEndWithTheirErrors)
{
    const struct
    {
        const char* name;
        std::function<void()> call;
        // Empty when the call has to finish without a DecodeError; such cases check their result
        // inside the call.
        std::optional<int> error;
        // Whichever limit the child reaches first.
        std::optional<int> orError = std::nullopt;
    } cases[] = {
        { "a page tree that contains itself", pages(selfReferencingPageTreePdf()), DecodeError::timedOut },
        { "a content stream of 200 MB", [] { GuardedDecoder::pdfText(hugeContentStreamPdf(), 10, 1000); },
          DecodeError::timedOut, DecodeError::outOfMemory },
        { "a PDF that needs a password", pages(encryptedPdf()), DecodeError::needsPassword },
        { "its text", [] { GuardedDecoder::pdfText(encryptedPdf(), 10, 1000); }, DecodeError::needsPassword },
        { "a GIF on a screen of 65535 x 65535", [] { GuardedDecoder::decodeImage(hugeCanvasGif(), 4000); },
          DecodeError::tooLarge },
        { "a PNG that claims 100000 x 100000",
          [] { GuardedDecoder::decodeImage(pngHeaderClaiming(100'000, 100'000), 4000); }, DecodeError::tooLarge },
        { "20,000 blank pages, of which ten are drawn",
          [] {
              int drawn = 0;
              GuardedDecoder::renderPdfPages(blankPagesPdf(20'000), 10, 2, 4000, [&](const QImage&) { ++drawn; });
              EXPECT_EQ(drawn, 10);
          },
          std::nullopt },
        { "a BMP of 33,554,434 x 1 pixels, brought down",
          [] { EXPECT_EQ(GuardedDecoder::decodeImage(wideBmp(), 4000).size(), QSize(4000, 1)); }, std::nullopt },
    };
    for (const auto& c : cases) {
        const std::optional<int> error = decodeErrorOf(c.call);
        // An empty orError must not be compared: it would equal an empty error, and a file that
        // should have been refused would pass by raising nothing. In the message, -1 stands for no
        // error.
        EXPECT_TRUE(error == c.error || (c.orError && error == c.orError)) << c.name << ": " << error.value_or(-1);
    }
    EXPECT_EQ(GuardedDecoder::runningCount(), 0);
}

TEST(GuardedDecoderTest, ADecoderOutOfMemoryEndsAsSuch)
{
    // More than the child may hold: it cannot even take the request in.
    GuardedDecoder::Limits limits = GuardedDecoder::imageLimits();
    // 160 MiB of address space against a request of 200 MiB.
    limits.addressSpace = qint64(160) << 20;
    const QByteArray large(qsizetype(200) << 20, '\0');
    EXPECT_EQ(decodeErrorOf([&] { GuardedDecoder::decodeImage(large, 4000, 0, limits); }), DecodeError::outOfMemory);
    EXPECT_EQ(GuardedDecoder::runningCount(), 0);
    // A small picture still decodes, so the error above came from the size of the request and not
    // from limits too tight for the child to start.
    EXPECT_EQ(GuardedDecoder::decodeImage(pngOf({ 30, 20 }), 4000, 0, limits).size(), QSize(30, 20))
        << "within the same limits";
}

TEST(GuardedDecoderTest, StopAllEndsARunningDecodeAndRefusesNewOnes)
{
    // The decode blocks its caller, so it runs on a pool thread, and its error comes back as a
    // plain value.
    QFuture<std::optional<int>> hanging
        = QtConcurrent::run([] { return decodeErrorOf(pages(selfReferencingPageTreePdf())); });
    // Stopping before the decode has started would only test the refusal of new ones. The second
    // condition keeps the loop from spinning forever if the decode ends before its count is seen.
    while (GuardedDecoder::runningCount() == 0 && !hanging.isFinished())
        QThread::yieldCurrentThread();
    GuardedDecoder::stopAll();
    // Resumes however the test is left, as later tests would otherwise be refused. On the normal
    // path resume() therefore runs twice.
    const auto resume = qScopeGuard([] { GuardedDecoder::resume(); });
    // Waits for the worker. The same PDF left alone ends as timedOut, so failed shows that
    // stopAll() ended it.
    EXPECT_EQ(hanging.result(), DecodeError::failed);
    EXPECT_EQ(decodeErrorOf([] { GuardedDecoder::decodeImage(pngOf({ 30, 20 }), 4000); }), DecodeError::failed);
    EXPECT_EQ(GuardedDecoder::runningCount(), 0);

    GuardedDecoder::resume();
    EXPECT_EQ(GuardedDecoder::decodeImage(pngOf({ 30, 20 }), 4000).size(), QSize(30, 20)) << "running again";
}

TEST(GuardedDecoderTest, MessagesNameTheFile)
{
    // The error is made from a code alone; the caller supplies the file's name when it asks for
    // the text.
    EXPECT_EQ(DecodeError(DecodeError::failed).message(QStringLiteral("scan.pdf")),
              QStringLiteral("scan.pdf could not be read."));
    EXPECT_EQ(DecodeError(DecodeError::needsPassword).message(QStringLiteral("scan.pdf")),
              QStringLiteral("scan.pdf needs a password."));
    EXPECT_EQ(DecodeError(DecodeError::tooLarge).message(QStringLiteral("photo.png")),
              QStringLiteral("photo.png is too large to be read."));
    EXPECT_EQ(DecodeError(DecodeError::timedOut).message(QStringLiteral("scan.pdf")),
              QStringLiteral("scan.pdf could not be read in time."));
    EXPECT_EQ(DecodeError(DecodeError::outOfMemory).message(QStringLiteral("scan.pdf")),
              QStringLiteral("scan.pdf could not be read within the memory allowed."));
}

} // namespace
