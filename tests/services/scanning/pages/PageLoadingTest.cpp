/*
 * Checks that pages loaded from files, from bytes in memory and from the clipboard come back as
 * two lists, the pages and the messages, each in the order of the input. The file tests put real
 * files, links, a pipe and hostile documents into a temporary folder, pass their URLs to
 * loadPagesFromFiles and compare the decoded sizes of the pages, so inputs often get different
 * sizes by which a page can be traced to its source. The pipe test runs the loader on a second
 * thread and must let it go and join it before looking at the result.
 */
#include "services/scanning/pages/PageLoading.h"

#include "support/HostileFiles.h"
#include "support/PagePhotos.h"
#include "support/PdfFiles.h"
#include "support/TestFiles.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace PageLoading;

namespace {

// A plain picture of the given size that has no page outline, so its candidate keeps its size.
QByteArray plainJpeg(QSize size)
{
    return imageBytes(noisyBackground(size), "jpeg");
}

// Decodes the stored bytes of each candidate, so that one comparison checks the number of pages,
// their order and that each of them can be decoded.
QList<QSize> pageSizes(const PageLoadResult& result)
{
    QList<QSize> sizes;
    for (const PageCandidate& page : result.pages)
        sizes << decodedImage(page.imageData).size();
    return sizes;
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and a
// name such as scan.jpg can be used again with other contents.
class PageFilesTest : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_folder.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    void write(const QString& name, const QByteArray& bytes) const { writeFile(path(name), bytes); }
    // A file of exactly `size` bytes that starts with `start`; the rest is a hole.
    void writeSized(const QString& name, const QByteArray& start, qint64 size) const
    {
        QFile file(path(name));
        // A failed ASSERT leaves this helper only, and the calling test goes on. It also needs the
        // function to return void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(start);
        // Extends the file past the written bytes, which then reads as zeros. The size must be at
        // least the length of `start`, or the start itself would be cut.
        ASSERT_TRUE(file.resize(size));
    }

    // Deletes the folder and everything in it when the fixture is destroyed.
    QTemporaryDir m_folder;
};

TEST_F(PageFilesTest, EachFileGivesItsPagesOrItsMessageInOrder)
{
    // Page sizes are in points and pages are drawn at twice that, so 300 x 200 is expected as 600
    // x 400. The three widths tell the pages apart.
    write(QStringLiteral("a.pdf"), writtenPdf({ { 300, 200 }, { 310, 200 }, { 320, 200 } }));
    write(QStringLiteral("b.jpg"), plainJpeg({ 1000, 700 }));
    write(QStringLiteral("notes.txt"), "Shopping list\n");
    write(QStringLiteral("README"), "Read me\n");
    // Text under an accepted extension: the check by name lets it through and decoding has to turn
    // it down, whereas notes.txt fails on its name alone.
    write(QStringLiteral("scan.jpg"), "Shopping list\n");
    write(QStringLiteral("form.pdf"), "%PDF-1.4\nnot really\n");
    write(QStringLiteral("PHOTO.JPEG"), plainJpeg({ 640, 480 }));

    const struct
    {
        const char* name;
        // Names inside the fixture's folder. gone.png is not written above, so its URL leads
        // nowhere.
        QStringList files;
        QList<QSize> pages;
        // Compared apart from the pages, so a bad file between good ones adds a message and leaves
        // no gap among the pages.
        QStringList messages;
    } cases[] = {
        { "no files", {}, {}, {} },
        { "a PDF and an image", { "a.pdf", "b.jpg" }, { { 600, 400 }, { 620, 400 }, { 640, 400 }, { 1000, 700 } }, {} },
        { "a text file", { "notes.txt" }, {}, { "notes.txt: only JPEG, PNG, HEIC, TIFF and PDF files can be added." } },
        { "no extension", { "README" }, {}, { "README: only JPEG, PNG, HEIC, TIFF and PDF files can be added." } },
        { "an image that is none", { "scan.jpg" }, {}, { "scan.jpg isn't a readable image." } },
        { "a PDF that is none", { "form.pdf" }, {}, { "form.pdf has no readable pages." } },
        { "an extension in capitals", { "PHOTO.JPEG" }, { { 640, 480 } }, {} },
        { "a file that is gone", { "gone.png" }, {}, { "gone.png could not be opened." } },
        { "two bad files and a good one",
          { "scan.jpg", "b.jpg", "notes.txt" },
          { { 1000, 700 } },
          { "scan.jpg isn't a readable image.", "notes.txt: only JPEG, PNG, HEIC, TIFF and PDF files can be added." } },
    };
    for (const auto& c : cases) {
        QList<QUrl> urls;
        for (const QString& file : c.files)
            urls << url(file);
        // All files of a case go into one call, as the order across files is part of what is
        // checked.
        const PageLoadResult result = loadPagesFromFiles(urls);
        EXPECT_EQ(pageSizes(result), c.pages) << c.name;
        EXPECT_EQ(result.messages, c.messages) << c.name;
    }
}

// The limit is 25 x 1024 x 1024 = 26,214,400 bytes and is inclusive: a file of that size still
// loads, one of 26,214,401 gives the message.
TEST_F(PageFilesTest, AFileOfExactlyTheLimitIsLoadedAndOneByteMoreIsNot)
{
    // Decoders stop at the picture's end, so the trailing zeros make no difference to it.
    writeSized(QStringLiteral("exact.jpg"), plainJpeg({ 800, 600 }), 26'214'400);
    writeSized(QStringLiteral("big.png"), plainJpeg({ 800, 600 }), 26'214'401);
    const PageLoadResult result
        = loadPagesFromFiles({ url(QStringLiteral("exact.jpg")), url(QStringLiteral("big.png")) });
    EXPECT_EQ(pageSizes(result), QList<QSize>({ { 800, 600 } }));
    EXPECT_EQ(result.messages, QStringList({ QStringLiteral("big.png is larger than 25 MB.") }));
}

TEST_F(PageFilesTest, APipeIsNotWaitedOn)
{
    // Opening a pipe for reading normally blocks until a writer opens it too, and none comes here.
    // Mode 0600 lets this user read it, so a refusal can't be put down to missing permissions.
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("pipe.png"))).constData(), 0600), 0);
    // Leads to the same pipe, so a check that looked at the link itself and not at its target
    // would miss it.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("pipe.png")), path(QStringLiteral("pipe-link.jpg"))));
    write(QStringLiteral("real.jpg"), plainJpeg({ 640, 480 }));

    // On a thread of its own, so that a loader stuck on the pipe fails the test instead of hanging it.
    std::atomic<bool> done = false;
    // Written by the loader thread and read here only after the join, so it needs no lock. `done`
    // is atomic because both threads use it while the loader runs.
    PageLoadResult result;
    std::thread loader([&] {
        result = loadPagesFromFiles(
            { url(QStringLiteral("pipe.png")), url(QStringLiteral("pipe-link.jpg")), url(QStringLiteral("real.jpg")) });
        // Set last, so that true means the call has returned and its result is stored.
        done = true;
    });
    // Waits up to 200 x 50 ms = 10 s, and leaves early once the loader is done.
    for (int i = 0; i < 200 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must be taken before the loop below, which ends only when `done` is true and would hide that
    // the loader had been stuck.
    const bool finished = done;
    // Lets a stuck loader go: a writer comes and goes, as often as the loader opens the pipe.
    while (!done) {
        // With O_NONBLOCK, opening the write end fails at once while nobody is reading, so this
        // thread can't get stuck in turn. When it succeeds, the loader's waiting open returns, and
        // the close then gives it the end of the file.
        const int fd = ::open(QFile::encodeName(path(QStringLiteral("pipe.png"))).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A std::thread destroyed while still joinable ends the whole program, so no ASSERT that could
    // return early stands between its start and this join.
    loader.join();
    EXPECT_TRUE(finished) << "the loader waited on a pipe";
    EXPECT_EQ(result.messages,
              QStringList({ QStringLiteral("pipe.png could not be opened."),
                            QStringLiteral("pipe-link.jpg could not be opened.") }));
    EXPECT_EQ(pageSizes(result), QList<QSize>({ { 640, 480 } }));
}

TEST_F(PageFilesTest, DevicesAndFoldersAreNotReadButLinksToFilesAre)
{
    write(QStringLiteral("real.jpg"), plainJpeg({ 640, 480 }));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real.jpg")), path(QStringLiteral("real-link.jpg"))));
    // Endless, and its size reads as 0.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path(QStringLiteral("zero.tiff"))));
    // A folder with an accepted extension passes the check by name, so it has to be turned down
    // for what it is.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("folder.png")));
    // The good link comes last, to show that the refusals before it don't end the run.
    const PageLoadResult result = loadPagesFromFiles(
        { url(QStringLiteral("zero.tiff")), url(QStringLiteral("folder.png")), url(QStringLiteral("real-link.jpg")) });
    EXPECT_EQ(result.messages,
              QStringList({ QStringLiteral("zero.tiff could not be opened."),
                            QStringLiteral("folder.png could not be opened.") }));
    EXPECT_EQ(pageSizes(result), QList<QSize>({ { 640, 480 } }));
}

// Each file is decoded in a child process that is killed when it runs over its limits: the file
// then gives its message, which says that the time ran out, and none of its pages.
TEST_F(PageFilesTest, FilesThatHurtTheDecoderGiveTheirMessagesAndNoPages)
{
    write(QStringLiteral("loop.pdf"), selfReferencingPageTreePdf());
    write(QStringLiteral("huge.pdf"), hugeContentStreamPdf());
    write(QStringLiteral("half.pdf"), hugeContentStreamPdf(true));
    write(QStringLiteral("locked.pdf"), encryptedPdf());
    // These two files hold GIF and BMP bytes under a .png name. wide.png still gives its page, so
    // the contents and not the name choose the decoder.
    write(QStringLiteral("canvas.png"), hugeCanvasGif());
    write(QStringLiteral("wide.png"), wideBmp());
    const struct
    {
        const char* file;
        QList<QSize> pages;
        QStringList messages;
        // Whichever limit the decoder reaches first.
        QStringList orMessages = {};
    } cases[] = {
        { "loop.pdf", {}, { "loop.pdf could not be read in time." } },
        { "huge.pdf",
          {},
          { "huge.pdf could not be read in time." },
          { "huge.pdf could not be read within the memory allowed." } },
        { "half.pdf",
          {},
          { "half.pdf could not be read in time." },
          { "half.pdf could not be read within the memory allowed." } },
        { "locked.pdf", {}, { "locked.pdf needs a password." } },
        { "canvas.png", {}, { "canvas.png is too large to be read." } },
        { "wide.png", { { 4000, 1 } }, {} },
    };
    for (const auto& c : cases) {
        const PageLoadResult result = loadPagesFromFiles({ url(QString::fromLatin1(c.file)) });
        EXPECT_EQ(pageSizes(result), c.pages) << c.file;
        // The alternative counts only where a case gives one. Without the isEmpty check, loop.pdf
        // would also pass if the loader returned no message at all.
        EXPECT_TRUE(result.messages == c.messages || (!c.orMessages.isEmpty() && result.messages == c.orMessages))
            << c.file << ": " << result.messages.join(u'|').toStdString();
    }
    // Bytes from memory carry no file name, so the message calls the item Scan.
    EXPECT_EQ(loadPagesFromData({ { hugeCanvasGif(), false } }).messages,
              QStringList({ QStringLiteral("Scan is too large to be read.") }));
}

TEST_F(PageFilesTest, ARunStopsAtThePageLimit)
{
    write(QStringLiteral("twelve.pdf"), writtenPdf(QList<QSizeF>(12, QSizeF(300, 200))));
    write(QStringLiteral("six.pdf"), writtenPdf(QList<QSizeF>(6, QSizeF(300, 200))));
    write(QStringLiteral("photo.jpg"), plainJpeg({ 640, 480 }));
    write(QStringLiteral("scan.jpg"), "no image");
    // The limit is 10 pages unless the caller passes another, as the next call does with 12.
    EXPECT_EQ(loadPagesFromFiles({ url(QStringLiteral("twelve.pdf")) }).pages.size(), 10);
    EXPECT_EQ(loadPagesFromFiles({ url(QStringLiteral("twelve.pdf")) }, 12).pages.size(), 12);
    // The first PDF gives 6 pages and the second its first 4, which makes 10. photo.jpg then adds
    // no page, and scan.jpg, which would give a message if it were decoded, gives none.
    const PageLoadResult full
        = loadPagesFromFiles({ url(QStringLiteral("six.pdf")), url(QStringLiteral("six.pdf")),
                               url(QStringLiteral("photo.jpg")), url(QStringLiteral("scan.jpg")) });
    EXPECT_EQ(full.pages.size(), 10);
    EXPECT_TRUE(full.messages.isEmpty()) << "nothing past the limit is decoded";
}

TEST(PageDataTest, EachItemGivesItsPagesOrItsMessageInOrder)
{
    const QByteArray twoPages = writtenPdf({ { 300, 200 }, { 320, 200 } });
    // Each item is its bytes, or nullopt where there are none, and whether they are a PDF. The
    // last is a JPEG padded with zeros to exactly 26,214,400 bytes, which relies on both plainJpeg
    // calls giving the same length.
    const PageLoadResult result = loadPagesFromData({
        { twoPages, true },
        { std::nullopt, false },
        { plainJpeg({ 700, 500 }), false },
        { QByteArray(26'214'401, '\0'), false },
        { QByteArray("not an image"), false },
        { QByteArray("%PDF-1.4 not really"), true },
        { plainJpeg({ 500, 700 }) + QByteArray(26'214'400 - plainJpeg({ 500, 700 }).size(), '\0'), false },
    });
    // Three of the seven items give these four pages, the PDF two of them; the other four give one
    // message each.
    EXPECT_EQ(pageSizes(result), QList<QSize>({ { 600, 400 }, { 640, 400 }, { 700, 500 }, { 500, 700 } }));
    EXPECT_TRUE(result.pages[0].looksLikeDocument);
    EXPECT_TRUE(result.pages[1].looksLikeDocument);
    EXPECT_EQ(
        result.messages,
        QStringList({ QStringLiteral("An item could not be read."), QStringLiteral("An item is larger than 25 MB."),
                      QStringLiteral("Scan isn't a readable image."), QStringLiteral("Scan has no readable pages.") }));

    const PageLoadResult none = loadPagesFromData({});
    EXPECT_TRUE(none.pages.isEmpty());
    EXPECT_TRUE(none.messages.isEmpty());
}

TEST(PageClipboardTest, APdfWinsThenTheImageTypesInTheirOrder)
{
    // Each format has a width of its own, so the size tells which one was taken: 600 and 640 for
    // the PDF, 610 for PNG, 620 for TIFF and 630 for JPEG.
    const QByteArray pdf = writtenPdf({ { 300, 200 }, { 320, 200 } });
    const QByteArray png = imageBytes(noisyBackground({ 610, 400 }), "png");
    const QByteArray tiff = imageBytes(noisyBackground({ 620, 400 }), "tiff");
    const QByteArray jpeg = plainJpeg({ 630, 400 });
    // The choice rests on the types present, not on what can be read: the PDF without pages gives
    // its message although a good PNG lies beside it.
    const struct
    {
        const char* name;
        // In the order they are set. The preferred type comes after the others where image types
        // or a good PDF compete, so taking the first one would fail.
        QList<std::pair<const char*, QByteArray>> formats;
        QList<QSize> pages;
        QStringList messages;
    } cases[] = {
        { "a PDF and a PNG", { { "image/png", png }, { "application/pdf", pdf } }, { { 600, 400 }, { 640, 400 } }, {} },
        { "a PDF without pages and a PNG",
          { { "application/pdf", "%PDF-1.4 not really" }, { "image/png", png } },
          {},
          { "Scan has no readable pages." } },
        { "TIFF and JPEG", { { "image/jpeg", jpeg }, { "image/tiff", tiff } }, { { 620, 400 } }, {} },
        { "PNG, TIFF and JPEG",
          { { "image/jpeg", jpeg }, { "image/tiff", tiff }, { "image/png", png } },
          { { 610, 400 } },
          {} },
        { "JPEG", { { "image/jpeg", jpeg }, { "text/plain", "words" } }, { { 630, 400 } }, {} },
        { "nothing", {}, {}, { "Nothing usable came from the clipboard." } },
        { "only text", { { "text/plain", "words" } }, {}, { "Nothing usable came from the clipboard." } },
        { "a PNG that is none", { { "image/png", "not an image" } }, {}, { "Photo isn't a readable image." } },
    };
    for (const auto& c : cases) {
        QMimeData clipboard;
        for (const auto& [type, bytes] : c.formats)
            clipboard.setData(QLatin1String(type), bytes);
        const PageLoadResult result = loadPagesFromPasteboard(clipboard);
        EXPECT_EQ(pageSizes(result), c.pages) << c.name;
        EXPECT_EQ(result.messages, c.messages) << c.name;
    }
}

TEST(PageTypesTest, FiveTypesByExtensionInAnyCase)
{
    // Compared as a list, so a change of order fails as well as a change of name.
    QStringList names;
    for (const PageType& type : acceptedPageTypes())
        names << type.name;
    EXPECT_EQ(names, QStringList({ "JPEG", "PNG", "HEIC", "TIFF", "PDF" }));
    // What follows the last dot decides: a.b.pdf is a PDF while a.pdf.txt has no type. A name
    // without a dot, such as pdf, has none either, nor has one that ends in a dot.
    const struct
    {
        const char* file;
        const char* type;
    } cases[] = {
        { "a.jpg", "JPEG" }, { "a.JPEG", "JPEG" }, { "a.jpe", "JPEG" },      { "a.png", "PNG" }, { "a.heic", "HEIC" },
        { "a.tif", "TIFF" }, { "a.TIFF", "TIFF" }, { "a.b.pdf", "PDF" },     { "a.gif", "" },    { "a.pdf.txt", "" },
        { "pdf", "" },       { "a.", "" },         { "archive.tar.gz", "" },
    };
    for (const auto& c : cases) {
        const std::optional<PageType> type = pageTypeForFileName(QString::fromUtf8(c.file));
        // In Qt a null QString equals an empty one, so a missing type matches the empty name in
        // the table.
        EXPECT_EQ(type ? type->name : QString(), QString::fromUtf8(c.type)) << c.file;
    }
}

} // namespace
