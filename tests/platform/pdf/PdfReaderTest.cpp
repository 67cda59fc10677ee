#include "platform/pdf/PdfReader.h"

#include "support/PdfFiles.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(PdfReaderTest, OpensOnlyPdfsWithPages)
{
    const QByteArray good = handWrittenPdf({ textLines({ "Hello" }) });
    ASSERT_NE(PdfReader::open(good), nullptr);
    const struct
    {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        { "empty", {} },
        { "garbage", QByteArray(4096, '\x17') },
        { "a text file", "Shopping list\nEggs\n" },
        { "a header and nothing else", "%PDF-1.4\n" + QByteArray(200, 'x') },
        { "no pages (/Count 0)", handWrittenPdf({}) },
        { "encrypted", encryptedPdf() },
    };
    for (const auto& bytes : refused) {
        bool needsPassword = true;
        EXPECT_EQ(PdfReader::open(bytes.bytes, &needsPassword), nullptr) << bytes.name;
        EXPECT_EQ(needsPassword, bytes.bytes == encryptedPdf()) << bytes.name << ": only the encrypted one needs a password";
    }
}

TEST(PdfReaderTest, PageTextHasLineFeedsAndEmptyPagesKeepTheirPlace)
{
    const auto reader
        = PdfReader::open(handWrittenPdf({ textLines({ "Alpha", "Bravo" }), "", textLines({ "Charlie" }) }));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->pageCount(), 3);
    EXPECT_EQ(reader->pageText(0), QStringLiteral("Alpha\nBravo"));
    EXPECT_EQ(reader->pageText(1), QString());
    EXPECT_EQ(reader->pageText(2), QStringLiteral("Charlie"));
    EXPECT_EQ(reader->text(), QStringLiteral("Alpha\nBravo\n\nCharlie"));
    EXPECT_EQ(reader->pageText(3), QString());
    EXPECT_EQ(reader->pageText(-1), QString());
}

TEST(PdfReaderTest, PageSizesAreExactAndMissingPagesHaveNone)
{
    const auto reader = PdfReader::open(writtenPdf({ { 300, 200 }, { 595, 842 } }));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->pageCount(), 2);
    EXPECT_EQ(reader->pageSize(0), QSizeF(300, 200));
    EXPECT_EQ(reader->pageSize(1), QSizeF(595, 842));
    EXPECT_TRUE(reader->pageSize(2).isEmpty());
    EXPECT_TRUE(reader->pageSize(-1).isEmpty());
}

TEST(PdfReaderTest, RendersOpaqueOnWhite)
{
    // A black square in the top left quarter of an otherwise empty page.
    const auto reader = PdfReader::open(
        writtenPdf({ { 300, 200 } }, [](QPainter& painter, int) { painter.fillRect(0, 0, 150, 100, Qt::black); }));
    ASSERT_NE(reader, nullptr);
    const QImage image = reader->render(0, { 600, 400 });
    ASSERT_EQ(image.size(), QSize(600, 400));
    EXPECT_FALSE(image.hasAlphaChannel());
    EXPECT_EQ(image.pixel(599, 399), qRgb(255, 255, 255)) << "the empty part turned black";
    EXPECT_EQ(image.pixel(450, 50), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(100, 100), qRgb(0, 0, 0));
}

TEST(PdfReaderTest, RefusesMissingPagesAndOversizedDrawings)
{
    const auto reader = PdfReader::open(writtenPdf({ { 300, 200 } }));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->render(1, { 600, 400 }).isNull());
    EXPECT_TRUE(reader->render(-1, { 600, 400 }).isNull());
    EXPECT_TRUE(reader->render(0, { 0, 400 }).isNull());
    static_assert(PdfReader::maxPixels == 8192 * 8192);
    EXPECT_TRUE(reader->render(0, { 8193, 8192 }).isNull()) << "more than maxPixels";
}

TEST(PdfReaderTest, ReadersOnSeveralThreadsWorkAtOnce)
{
    const QByteArray pdf = handWrittenPdf({ textLines({ "Alpha" }), textLines({ "Bravo" }) }, { 300, 200 });
    constexpr int threads = 6;
    std::vector<QString> texts(threads);
    std::vector<int> whiteCorners(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const auto reader = PdfReader::open(pdf);
                if (!reader)
                    return;
                texts[t] = reader->text();
                whiteCorners[t] += reader->render(round % 2, { 600, 400 }).pixel(0, 0) == qRgb(255, 255, 255);
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(texts[t], QStringLiteral("Alpha\nBravo")) << t;
        EXPECT_EQ(whiteCorners[t], 5) << t;
    }
}

} // namespace
