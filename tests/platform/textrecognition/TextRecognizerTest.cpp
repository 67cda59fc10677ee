#include "platform/textrecognition/TextRecognizer.h"

#include "support/CapturedWarnings.h"
#include "support/TextImages.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentMap>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

QStringList textsOf(const QList<RecognizedLine>& lines)
{
    QStringList texts;
    for (const RecognizedLine& line : lines)
        texts << line.text;
    return texts;
}

// Runs `work` on a thread of its own, which starts without engines, as a new pool thread does.
template<typename Work> void onFreshThread(Work work)
{
    std::thread thread(work);
    thread.join();
}

// What `work` writes to the process's standard error, by any library.
template<typename Work> QString standardErrorOf(Work work)
{
    QTemporaryFile captured;
    if (!captured.open())
        return QStringLiteral("(no temporary file)");
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(captured.handle(), STDERR_FILENO);
    work();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    captured.seek(0);
    return QString::fromLocal8Bit(captured.readAll());
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST(TextRecognizerTest, ReadsDrawnLinesInReadingOrderEachWithItsBox)
{
    const TextPage page = drawTextPage({ QStringLiteral("Shopping list"), QStringLiteral("Eggs and milk 12") });

    const QList<RecognizedLine> lines = TextRecognizer::recognizeLines(page.image, RecognitionMode::text);

    ASSERT_EQ(lines.size(), 2) << qPrintable(textsOf(lines).join(QLatin1Char('|')));
    EXPECT_EQ(normalisedText(lines[0].text), QStringLiteral("shopping list"));
    EXPECT_EQ(normalisedText(lines[1].text), QStringLiteral("eggs and milk 12"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(lines[i].text.contains(QLatin1Char('\n')));
        // The engine's box hugs the ink; allow a few pixels either way.
        const QRect drawn = page.lineBoxes[i];
        EXPECT_TRUE(lines[i].box.adjusted(-4, -4, 4, 4).contains(drawn))
            << i << ": " << lines[i].box.x() << "," << lines[i].box.y() << " " << lines[i].box.width() << "x"
            << lines[i].box.height();
        EXPECT_TRUE(drawn.adjusted(-4, -4, 4, 4).contains(lines[i].box)) << i;
    }
}

TEST(TextRecognizerTest, TransparentPartsReadAsPaper)
{
    // Black text on a transparent background, as a screenshot or a PNG with alpha may hold it.
    const TextPage page = drawTextPage({ QStringLiteral("Transparent background") }, { 1400, 300 }, 40,
                                       QStringLiteral("DejaVu Sans"), QImage::Format_ARGB32, Qt::transparent);

    const QList<RecognizedLine> lines = TextRecognizer::recognizeLines(page.image, RecognitionMode::text);

    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(normalisedText(lines[0].text), QStringLiteral("transparent background"));
}

TEST(TextRecognizerTest, ImagesWithoutTextGiveNoLines)
{
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    for (const QImage& image : { QImage(), blank, tiny }) {
        for (RecognitionMode mode : { RecognitionMode::text, RecognitionMode::machineReadableZone })
            EXPECT_TRUE(TextRecognizer::recognizeLines(image, mode).isEmpty()) << image.width();
    }
}

TEST(TextRecognizerTest, MachineReadableZoneModeReadsOnlyTheZoneAlphabet)
{
    // No letter O: beside the digit 0 it is a guess in any monospace font but the zone's own.
    const QString zoneLine = QStringLiteral("L898902C36UTA7408122F1204159ZE184226B<<<<<10");
    const TextPage page = drawTextPage({ zoneLine, QStringLiteral("Hello, world.") }, { 1400, 300 }, 28,
                                       QStringLiteral("DejaVu Sans Mono"));

    const QList<RecognizedLine> zone = TextRecognizer::recognizeLines(page.image, RecognitionMode::machineReadableZone);
    const QList<RecognizedLine> text = TextRecognizer::recognizeLines(page.image, RecognitionMode::text);

    const QString zoneText = textsOf(zone).join(QLatin1Char('\n'));
    EXPECT_TRUE(zoneText.contains(zoneLine)) << qPrintable(zoneText);
    static const QRegularExpression alphabet(QStringLiteral("^[A-Z0-9< ]*$"));
    for (const RecognizedLine& line : zone)
        EXPECT_TRUE(alphabet.match(line.text).hasMatch()) << qPrintable(line.text);
    // The same page read as text keeps its lower case and punctuation.
    EXPECT_TRUE(textsOf(text).join(QLatin1Char('\n')).contains(QStringLiteral("Hello, world.")))
        << qPrintable(textsOf(text).join(QLatin1Char('|')));
}

TEST(TextRecognizerTest, ThreadsReadAtTheSameTimeEachWithItsOwnEngine)
{
    const QStringList words { QStringLiteral("Amber"),  QStringLiteral("Harbour"), QStringLiteral("Lantern"),
                              QStringLiteral("Meadow"), QStringLiteral("Orchard"), QStringLiteral("Thistle") };
    QList<QImage> images;
    for (const QString& word : words)
        images << drawTextPage({ word + QStringLiteral(" garden") }, { 900, 200 }).image;

    const QList<QString> read = QtConcurrent::blockingMapped(images, [](const QImage& image) {
        return textsOf(TextRecognizer::recognizeLines(image, RecognitionMode::text)).join(QLatin1Char('|'));
    });

    ASSERT_EQ(read.size(), words.size());
    for (int i = 0; i < words.size(); ++i)
        EXPECT_EQ(normalisedText(read[i]), normalisedText(words[i] + QStringLiteral(" garden")));
}

TEST(TextRecognizerTest, RecognitionStartsNoThreadsOfItsOwn)
{
    const QImage image = drawTextPage({ QStringLiteral("Counting threads"), QStringLiteral("while reading") }).image;
    onFreshThread([&] {
        const int before = threadCount();
        EXPECT_EQ(TextRecognizer::recognizeLines(image, RecognitionMode::text).size(), 2);
        EXPECT_EQ(threadCount(), before);
    });
}

TEST(TextRecognizerTest, NothingReachesStandardError)
{
    const QImage text = drawTextPage({ QStringLiteral("Quiet please") }).image;
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // A fresh thread, so that loading the engine is heard too.
    const QString heard = standardErrorOf([&] {
        onFreshThread([&] {
            for (const QImage& image : { text, blank }) {
                TextRecognizer::recognizeLines(image, RecognitionMode::text);
                TextRecognizer::recognizeLines(image, RecognitionMode::machineReadableZone);
            }
        });
    });
    EXPECT_EQ(heard.toStdString(), "");
}

TEST(TextRecognizerTest, AMissingModelGivesNoLinesAndIsLoggedOnceWithoutTheEnginesComplaints)
{
    const QImage image = drawTextPage({ QStringLiteral("Nobody reads this") }).image;
    const QTemporaryDir empty;
    qputenv("TESSDATA_PREFIX", QFile::encodeName(empty.path() + QLatin1Char('/')));
    const CapturedWarnings warnings;
    const QString heard = standardErrorOf([&] {
        for (int thread = 0; thread < 2; ++thread) {
            onFreshThread([&] {
                EXPECT_TRUE(TextRecognizer::recognizeLines(image, RecognitionMode::text).isEmpty());
                EXPECT_TRUE(TextRecognizer::recognizeLines(image, RecognitionMode::machineReadableZone).isEmpty());
            });
        }
    });
    qunsetenv("TESSDATA_PREFIX");
    EXPECT_EQ(warnings.all().size(), 1) << qPrintable(warnings.all().join(QLatin1Char('\n')));
    EXPECT_EQ(heard.toStdString(), "");
}

} // namespace
