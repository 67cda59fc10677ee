#include "features/documents/PageIntakeModel.h"

#include "support/AudioTestSupport.h"

#include <QMimeData>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <memory>

namespace {

// A loader that delivers only once the test opens its gate, so that runs can overlap.
struct Gate
{
    std::shared_ptr<QSemaphore> semaphore = std::make_shared<QSemaphore>();

    PageIntakeModel::Loader loader(PageLoadResult result) const
    {
        return [semaphore = semaphore, result] {
            semaphore->acquire();
            return result;
        };
    }
    void open() const { semaphore->release(); }
};

// What one accept action received, call by call.
struct Taken
{
    QList<QList<QByteArray>> calls;

    PageIntakeModel::Accept accept()
    {
        return [this](const QList<PageCandidate>& pages) {
            QList<QByteArray> data;
            for (const PageCandidate& page : pages)
                data.append(page.imageData);
            calls.append(data);
        };
    }
};

PageLoadResult loaded(const QList<PageCandidate>& pages)
{
    return PageLoadResult { pages, {} };
}

PageCandidate page(const char* data, bool outlined = true, bool small = false)
{
    return PageCandidate { QUuid::createUuid(), QByteArray(data), outlined, small };
}

QList<QByteArray> dataOf(const QList<PageCandidate>& pages)
{
    QList<QByteArray> data;
    for (const PageCandidate& page : pages)
        data.append(page.imageData);
    return data;
}

void finish(const QFuture<void>& future)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
}

const QString smallNote = QStringLiteral("Some pages are small (under 600 pixels) and may be hard to read.");

} // namespace

TEST(PageIntakeModelTest, OutlinedPagesAreTakenAtOnceAndTheOthersWait)
{
    PageIntakeModel intake;
    Taken taken;
    QSignalSpy pendingChanged(&intake, &PageIntakeModel::pendingPagesChanged);

    finish(intake.process(taken.accept(), [] { return loaded({ page("1"), page("2", false), page("3") }); }));
    EXPECT_EQ(taken.calls, QList<QList<QByteArray>>({ { "1", "3" } })) << "once, in loader order";
    EXPECT_EQ(dataOf(intake.pendingPages()), QList<QByteArray>({ "2" }));
    EXPECT_EQ(pendingChanged.count(), 1);
    EXPECT_FALSE(intake.message()) << "no notes for this run";

    finish(intake.process(taken.accept(), [] { return loaded({ page("4", false) }); }));
    EXPECT_EQ(taken.calls.size(), 1) << "nothing to take: the action is not called with an empty list";
}

TEST(PageIntakeModelTest, AddAnywayHandsTheWaitingPagesOverAndSkipDropsThem)
{
    PageIntakeModel intake;
    Taken taken;
    intake.addPendingPages();
    intake.skipPendingPages();
    EXPECT_TRUE(taken.calls.isEmpty()) << "before any run";

    finish(intake.process(taken.accept(), [] { return loaded({ page("1", false), page("2", false) }); }));
    EXPECT_TRUE(taken.calls.isEmpty());
    intake.addPendingPages();
    EXPECT_EQ(taken.calls, QList<QList<QByteArray>>({ { "1", "2" } }));
    EXPECT_TRUE(intake.pendingPages().isEmpty());

    finish(intake.process(taken.accept(), [] { return loaded({ page("3", false) }); }));
    intake.skipPendingPages();
    EXPECT_TRUE(intake.pendingPages().isEmpty());
    intake.addPendingPages();
    EXPECT_EQ(taken.calls.size(), 1) << "skipped pages are gone";
}

TEST(PageIntakeModelTest, TheNotesOfARunAreItsMessagesAndTheSmallPageNoteOnce)
{
    const struct
    {
        const char* name;
        PageLoadResult result;
        std::optional<QString> expected;
    } cases[] = {
        { "two small pages, two messages",
          { { page("1", true, true), page("2", false, true), page("3") },
            { QStringLiteral("a.txt: only JPEG, PNG, HEIC, TIFF and PDF files can be added."),
              QStringLiteral("b.jpg isn't a readable image.") } },
          QStringLiteral("a.txt: only JPEG, PNG, HEIC, TIFF and PDF files can be added.\n"
                         "b.jpg isn't a readable image.\n")
              + smallNote },
        { "one small page alone", loaded({ page("1", true, true) }), smallNote },
        { "no notes keeps the earlier message", loaded({ page("1") }), QStringLiteral("earlier") },
        { "nothing at all keeps it too", {}, QStringLiteral("earlier") },
    };
    for (const auto& c : cases) {
        PageIntakeModel intake;
        intake.setMessage(QStringLiteral("earlier"));
        Taken taken;
        finish(intake.process(taken.accept(), [result = c.result] { return result; }));
        EXPECT_EQ(intake.message(), c.expected) << c.name;
    }
}

TEST(PageIntakeModelTest, ProcessingLastsUntilEveryRunHasDelivered)
{
    PageIntakeModel intake;
    Taken taken;
    QSignalSpy processingChanged(&intake, &PageIntakeModel::isProcessingChanged);
    Gate first;
    Gate second;

    const QFuture<void> a = intake.process(taken.accept(), first.loader(loaded({ page("1") })));
    EXPECT_TRUE(intake.isProcessing()) << "at once";
    const QFuture<void> b = intake.process(taken.accept(), second.loader(loaded({ page("2") })));
    first.open();
    finish(a);
    EXPECT_TRUE(intake.isProcessing()) << "the second run is still loading";
    second.open();
    finish(b);
    EXPECT_FALSE(intake.isProcessing());
    EXPECT_EQ(processingChanged.count(), 2);
    EXPECT_EQ(taken.calls, QList<QList<QByteArray>>({ { "1" }, { "2" } }));
}

TEST(PageIntakeModelTest, OverlappingRunsKeepTheirWaitingPagesWithTheirOwnAcceptAction)
{
    // The documents screen has one intake for every document: pages dropped on A, then on B while
    // A's pages are still loading.
    PageIntakeModel intake;
    Taken documentA;
    Taken documentB;
    Gate first;
    Gate second;
    const QFuture<void> a = intake.process(documentA.accept(), first.loader(loaded({ page("A1", false), page("A2") })));
    const QFuture<void> b = intake.process(documentB.accept(), second.loader(loaded({ page("B1", false) })));

    first.open();
    finish(a);
    EXPECT_EQ(documentA.calls, QList<QList<QByteArray>>({ { "A2" } }));
    ASSERT_EQ(dataOf(intake.pendingPages()), QList<QByteArray>({ "A1" }));
    second.open();
    finish(b);
    EXPECT_EQ(dataOf(intake.pendingPages()), QList<QByteArray>({ "A1" })) << "unanswered pages are never replaced";

    intake.addPendingPages();
    EXPECT_EQ(documentA.calls, QList<QList<QByteArray>>({ { "A2" }, { "A1" } }))
        << "to the document they were dropped on";
    EXPECT_TRUE(documentB.calls.isEmpty());
    EXPECT_EQ(dataOf(intake.pendingPages()), QList<QByteArray>({ "B1" })) << "the next run's pages follow";
    intake.addPendingPages();
    EXPECT_EQ(documentB.calls, QList<QList<QByteArray>>({ { "B1" } }));
    EXPECT_TRUE(intake.pendingPages().isEmpty());
}

TEST(PageIntakeModelTest, APasteboardIsCopiedBeforeTheRunAndReleasedAfterIt)
{
    Gate gate;
    QPointer<QMimeData> seen;
    QStringList seenFormats;
    QList<QByteArray> seenData;
    bool onWorker = false;
    PageIntakeModel intake([&](const QMimeData& copy) {
        gate.semaphore->acquire();
        seen = const_cast<QMimeData*>(&copy);
        seenFormats = copy.formats();
        for (const QString& format : seenFormats)
            seenData.append(copy.data(format));
        onWorker = QThread::currentThread() != qApp->thread();
        return loaded({ page("pasted") });
    });
    Taken taken;

    auto source = std::make_unique<QMimeData>();
    source->setData(QStringLiteral("image/png"), "png bytes");
    source->setData(QStringLiteral("image/tiff"), "tiff bytes");
    const QFuture<void> run = intake.addPasteboard(*source, taken.accept());
    // What the clipboard holds next must not reach the run, nor may the run read the object itself.
    source->setData(QStringLiteral("image/png"), "other bytes");
    source.reset();
    gate.open();
    finish(run);

    EXPECT_TRUE(onWorker);
    EXPECT_EQ(seenFormats, QStringList({ QStringLiteral("image/png"), QStringLiteral("image/tiff") }));
    EXPECT_EQ(seenData, QList<QByteArray>({ "png bytes", "tiff bytes" }));
    EXPECT_EQ(taken.calls, QList<QList<QByteArray>>({ { "pasted" } }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.isNull(); }, 5000)) << "the copy is released after the run";
}

TEST(PageIntakeModelTest, WaitingPagesConfirmedDuringALaterRunGoToTheirOwnDocument)
{
    PageIntakeModel intake;
    Taken documentA;
    Taken documentB;
    Gate first;
    Gate second;
    const QFuture<void> a = intake.process(documentA.accept(), first.loader(loaded({ page("A1", false) })));
    const QFuture<void> b = intake.process(documentB.accept(), second.loader(loaded({ page("B1") })));
    first.open();
    finish(a);

    // "Add Anyway" is answered while the drop on B is still loading.
    intake.addPendingPages();
    EXPECT_EQ(documentA.calls, QList<QList<QByteArray>>({ { "A1" } }));
    EXPECT_TRUE(documentB.calls.isEmpty());
    second.open();
    finish(b);
    EXPECT_EQ(documentB.calls, QList<QList<QByteArray>>({ { "B1" } }));
}
