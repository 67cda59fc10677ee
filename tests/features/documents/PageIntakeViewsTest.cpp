#include "app/kit/BrandCapsuleButton.h"
#include "features/documents/PageDropZone.h"
#include "features/documents/PageIntakeAlerts.h"
#include "features/documents/PageThumbnail.h"
#include "platform/images/ImageCoding.h"
#include "support/PdfFiles.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A drop zone on its own intake, what reached its accept action, and files to drop.
class PageIntakeViewsTest : public ::testing::Test
{
protected:
    void TearDown() override { QGuiApplication::clipboard()->clear(); }

    // A PDF with a page of each width in points; each page comes out twice as wide.
    QUrl pdfFile(const char* name, const QList<int>& widths)
    {
        const QString path = folder.filePath(QLatin1String(name));
        writeFile(path, pdf(widths));
        return QUrl::fromLocalFile(path);
    }
    static QByteArray pdf(const QList<int>& widths)
    {
        QList<QSizeF> sizes;
        for (int width : widths)
            sizes.append(QSizeF(width, 320));
        return writtenPdf(sizes);
    }
    static QImage picture(const QSize& size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image;
    }
    static QByteArray png(const QSize& size)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture(size).save(&buffer, "PNG");
        return bytes;
    }

    // Until every run has delivered.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !intake.isProcessing(); }, 30000));
    }
    // Forgets what the runs left.
    void reset()
    {
        accepted.clear();
        while (!intake.pendingPages().isEmpty())
            intake.skipPendingPages();
        intake.setMessage(std::nullopt);
    }
    // The pages the runs handed over or left waiting.
    qsizetype pagesReached() const
    {
        qsizetype count = intake.pendingPages().size();
        for (const QList<int>& call : accepted)
            count += call.size();
        return count;
    }

    bool shown(const char* name) const
    {
        auto* widget = zone.findChild<QWidget*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget && widget->isVisibleTo(&zone);
    }
    QString labelText(const char* name) const
    {
        auto* label = zone.findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QString();
    }

    QTemporaryDir folder;
    PageIntakeModel intake;
    // What the accept action received, call by call: the widths of the pages.
    QList<QList<int>> accepted;
    PageDropZone zone { intake, [this](const QList<PageCandidate>& pages) {
                           QList<int> widths;
                           for (const PageCandidate& page : pages)
                               widths.append(decodeCGImage(page.imageData).width());
                           accepted.append(widths);
                       } };
};

// A loader that delivers only once the test lets it.
PageIntakeModel::Loader heldLoader(const std::shared_ptr<QSemaphore>& gate, PageLoadResult result)
{
    return [gate, result] {
        gate->acquire();
        return result;
    };
}

PageCandidate intakePage(const char* data, bool outlined)
{
    return PageCandidate { QUuid::createUuid(), QByteArray(data), outlined, false };
}

// What one accept action received, call by call.
struct AcceptedData
{
    QList<QByteArrayList> calls;

    PageIntakeModel::Accept accept()
    {
        return [this](const QList<PageCandidate>& pages) {
            QByteArrayList data;
            for (const PageCandidate& page : pages)
                data.append(page.imageData);
            calls.append(data);
        };
    }
};

QMessageBox* openAlert(const PageIntakeAlerts& alerts)
{
    QMessageBox* box = alerts.currentAlert();
    return box && box->isVisible() ? box : nullptr;
}

QPushButton* alertButton(QMessageBox* box, const char* name)
{
    return box ? box->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

} // namespace

TEST_F(PageIntakeViewsTest, TheTileShowsItsButtonsOrThatPagesAreBeingChecked)
{
    zone.show();
    EXPECT_EQ(zone.size(), QSize(150, 110));
    EXPECT_EQ(labelText("title"), QStringLiteral("Add Page"));
    EXPECT_EQ(labelText("hint"), QStringLiteral("or drop an image or PDF"));
    auto* paste = zone.findChild<BrandCapsuleButton*>(QStringLiteral("pasteImage"));
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->text(), QStringLiteral("Paste Image"));
    EXPECT_TRUE(paste->isProminent());
    EXPECT_TRUE(shown("chooseFile"));
    EXPECT_FALSE(shown("checking"));
    for (const char* name : { "title", "pasteImage", "chooseFile", "hint" }) {
        QWidget* child = zone.findChild<QWidget*>(QLatin1String(name));
        const QRect inZone(child->mapTo(&zone, QPoint(0, 0)), child->size());
        EXPECT_TRUE(zone.rect().contains(inZone)) << name << " fits in the tile";
    }

    // Two runs at once: the tile checks until the last one has delivered.
    const auto gate = std::make_shared<QSemaphore>();
    intake.process({}, heldLoader(gate, {}));
    intake.process({}, heldLoader(gate, {}));
    EXPECT_TRUE(shown("checking"));
    EXPECT_EQ(labelText("checking"), QStringLiteral("Checking pages…"));
    EXPECT_FALSE(shown("pasteImage"));
    EXPECT_FALSE(shown("chooseFile"));

    // Dropping while they run starts a run of its own.
    QMimeData drop;
    drop.setUrls({ pdfFile("during.pdf", { 410 }) });
    EXPECT_TRUE(zone.takeDrop(drop));
    gate->release(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate->available() == 0; }));
    EXPECT_TRUE(shown("checking"));
    gate->release(1);
    settle();
    EXPECT_EQ(accepted, QList<QList<int>>({ { 820 } }));
    EXPECT_TRUE(shown("pasteImage"));
    EXPECT_FALSE(shown("checking"));
}

TEST_F(PageIntakeViewsTest, AFullDocumentTakesNothing)
{
    QMimeData files;
    files.setUrls({ pdfFile("a.pdf", { 410 }) });
    QGuiApplication::clipboard()->setImage(picture(QSize(900, 700)));

    zone.setPageCount(10);
    EXPECT_TRUE(zone.isFull());
    EXPECT_FALSE(zone.isEnabled());
    EXPECT_FALSE(zone.takeDrop(files));
    zone.pasteImage();
    zone.chooseFiles();
    EXPECT_FALSE(zone.fileChooser());
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(zone.isDropTargeted());
    EXPECT_FALSE(intake.isProcessing()) << "no run started";

    zone.setPageCount(9);
    EXPECT_TRUE(zone.isEnabled());
    EXPECT_TRUE(zone.takeDrop(files));
    settle();
    EXPECT_EQ(accepted, QList<QList<int>>({ { 820 } }));
}

TEST_F(PageIntakeViewsTest, DroppedFilesStartOneRunWithAllOfThemInOrder)
{
    QMimeData files;
    files.setUrls({ pdfFile("a.pdf", { 410, 420 }), QUrl(QStringLiteral("https://example.com/c.pdf")),
                    pdfFile("b.pdf", { 430 }) });
    EXPECT_TRUE(zone.takeDrop(files));
    EXPECT_TRUE(intake.isProcessing()) << "at once";
    settle();
    EXPECT_EQ(accepted, QList<QList<int>>({ { 820, 840, 860 } })) << "one run; the address that is no file is left out";
    EXPECT_EQ(intake.message(), std::nullopt);

    QMimeData remote;
    remote.setUrls({ QUrl(QStringLiteral("https://example.com/c.pdf")) });
    EXPECT_FALSE(zone.takeDrop(remote));
    EXPECT_FALSE(intake.isProcessing());
}

TEST_F(PageIntakeViewsTest, DroppedDataIsOneItemWithAPdfBeforeAnImage)
{
    const struct
    {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool taken;
        QList<QList<int>> accepted;
        qsizetype pages;
    } cases[] = {
        { "a PDF and an image",
          [](QMimeData& data) {
              data.setData(QStringLiteral("image/png"), png(QSize(900, 700)));
              data.setData(QStringLiteral("application/pdf"), pdf({ 410, 420 }));
          },
          true,
          { { 820, 840 } },
          2 },
        { "an image",
          [](QMimeData& data) { data.setData(QStringLiteral("image/png"), png(QSize(900, 700))); },
          true,
          {},
          1 },
        { "an image in a kind the loaders do not name",
          [](QMimeData& data) {
              QByteArray bmp;
              QBuffer buffer(&bmp);
              buffer.open(QIODevice::WriteOnly);
              picture(QSize(900, 700)).save(&buffer, "BMP");
              data.setData(QStringLiteral("image/bmp"), bmp);
          },
          true,
          {},
          1 },
        { "a picture held by this program",
          [](QMimeData& data) { data.setImageData(picture(QSize(900, 700))); },
          true,
          {},
          1 },
        { "only text", [](QMimeData& data) { data.setText(QStringLiteral("passport.pdf")); }, false, {}, 0 },
    };
    for (const auto& c : cases) {
        reset();
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(zone.takeDrop(data), c.taken) << c.name;
        settle();
        if (!c.accepted.isEmpty()) {
            EXPECT_EQ(accepted, c.accepted) << c.name;
        }
        EXPECT_EQ(pagesReached(), c.pages) << c.name;
        EXPECT_EQ(intake.message(), std::nullopt) << c.name;
    }
}

TEST_F(PageIntakeViewsTest, PasteImageReadsWhatTheClipboardHoldsNow)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* pdfData = new QMimeData;
    pdfData->setData(QStringLiteral("application/pdf"), pdf({ 410 }));
    clipboard->setMimeData(pdfData);
    zone.pasteImage();
    // The copy was taken: what the clipboard holds next does not change this run.
    clipboard->setText(QStringLiteral("something else"));
    settle();
    EXPECT_EQ(accepted, QList<QList<int>>({ { 820 } }));

    reset();
    clipboard->setImage(picture(QSize(900, 700)));
    zone.pasteImage();
    settle();
    EXPECT_EQ(pagesReached(), 1) << "a picture this program copied";

    reset();
    clipboard->clear();
    zone.pasteImage();
    settle();
    EXPECT_EQ(pagesReached(), 0);
    EXPECT_EQ(intake.message(), QStringLiteral("Nothing usable came from the clipboard."));
}

TEST_F(PageIntakeViewsTest, ADragThatTheTileTakesLightsItUpUntilItLeavesOrDrops)
{
    QMimeData files;
    files.setUrls({ pdfFile("a.pdf", { 410 }) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone.isDropTargeted());
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&zone, &leave);
    EXPECT_FALSE(zone.isDropTargeted());

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_FALSE(zone.isDropTargeted());

    QCoreApplication::sendEvent(&zone, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&zone, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(zone.isDropTargeted());
    settle();
    EXPECT_EQ(accepted, QList<QList<int>>({ { 820 } }));
}

TEST_F(PageIntakeViewsTest, TheFileChooserOffersOnlyPageFilesAndSeveralAtOnce)
{
    EXPECT_EQ(PageDropZone::fileChooserFilter(),
              QStringLiteral("Images and PDF (*.jpg *.jpeg *.jpe *.png *.heic *.tif *.tiff *.pdf)"));
    zone.show();
    zone.chooseFiles();
    QPointer<QFileDialog> chooser = zone.fileChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(chooser->nameFilters(), QStringList { PageDropZone::fileChooserFilter() });
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    chooser->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chooser) << "cancelled";
    EXPECT_FALSE(intake.isProcessing());

    const QUrl file = pdfFile("chosen.pdf", { 410 });
    zone.chooseFiles();
    chooser = zone.fileChooser();
    ASSERT_TRUE(chooser);
    chooser->setDirectory(folder.path());
    chooser->selectUrl(file);
    // As the chooser's Open button does.
    QMetaObject::invokeMethod(chooser, "accept");
    settle();
    EXPECT_EQ(accepted, QList<QList<int>>({ { 820 } }));
}

TEST_F(PageIntakeViewsTest, ATileFillsItsFrameWithAReducedCopyAndShowsItsCaptionAsItIs)
{
    const QString caption = QStringLiteral("<b>Page %1</b>");
    PageThumbnail tall(picture(QSize(800, 4000)), caption);
    EXPECT_EQ(tall.caption(), caption);
    EXPECT_EQ(tall.findChild<QLabel*>(QStringLiteral("caption"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(tall.accessibleName(), caption);
    const QSize kept = tall.tileImage().size();
    EXPECT_LE(kept.width(), 300);
    EXPECT_LE(kept.height(), 220);
    EXPECT_NEAR(double(kept.width()) / kept.height(), 150.0 / 110.0, 0.02) << "cropped to fill, not squeezed";
    EXPECT_EQ(tall.width(), 150);

    PageThumbnail small(picture(QSize(60, 40)), QStringLiteral("Page 2"));
    EXPECT_LE(small.tileImage().width(), 60) << "never enlarged when kept";

    QSignalSpy clicked(&tall, &PageThumbnail::clicked);
    tall.show();
    QTest::mouseClick(&tall, Qt::LeftButton, {}, QPoint(75, 55));
    EXPECT_EQ(clicked.size(), 1);
}

TEST(PageIntakeAlertsTest, EachRunsPagesAreConfirmedInTurnBeforeTheNotes)
{
    PageIntakeModel intake;
    QWidget host;
    host.show();
    auto* alerts = new PageIntakeAlerts(intake, &host);
    AcceptedData first;
    AcceptedData second;
    const auto run = [&](AcceptedData& owner, QList<PageCandidate> pages, QStringList messages) {
        const QFuture<void> done = intake.process(owner.accept(), [=] { return PageLoadResult { pages, messages }; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
    };

    run(first, { intakePage("a1", false), intakePage("a2", false), intakePage("a3", true) },
        { QStringLiteral("a.png is larger than 25 MB.") });
    QMessageBox* box = openAlert(*alerts);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->objectName(), QStringLiteral("pageConfirmation"));
    EXPECT_EQ(box->text(), QStringLiteral("These don't look like documents"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("No page outline was found in 2 image(s). Add them only if they really are part of this "
                             "document."));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(first.calls, QList<QByteArrayList>({ { "a3" } })) << "the outlined page went at once";

    // A second run ends while the first one's pages wait: its own wait their turn.
    run(second, { intakePage("b1", false) }, { QStringLiteral("b.tiff has no readable pages.") });
    EXPECT_EQ(openAlert(*alerts), box);

    alertButton(box, "addAnywayButton")->click();
    EXPECT_EQ(first.calls, QList<QByteArrayList>({ { "a3" }, { "a1", "a2" } }));
    box = openAlert(*alerts);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->objectName(), QStringLiteral("pageConfirmation")) << "the notes wait for the second run's answer";
    EXPECT_EQ(box->text(), QStringLiteral("This doesn't look like a document"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("No page outline was found in 1 image(s).")));

    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(second.calls.isEmpty()) << "Escape skips";
    EXPECT_TRUE(intake.pendingPages().isEmpty());
    box = openAlert(*alerts);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->objectName(), QStringLiteral("pageNotes"));
    EXPECT_EQ(box->text(), QStringLiteral("About These Pages"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("b.tiff has no readable pages."));
    alertButton(box, "okButton")->click();
    EXPECT_EQ(intake.message(), std::nullopt);
    EXPECT_FALSE(openAlert(*alerts));
}

// A window manager draws the title in bold beside the window's icon and buttons: a box as narrow as
// a short note would cut it short.
TEST(PageIntakeAlertsTest, AlertsAreWideEnoughForTheirTitles)
{
    PageIntakeModel intake;
    QWidget host;
    host.show();
    auto* alerts = new PageIntakeAlerts(intake, &host);
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    // The window's icon and its three buttons, about as wide as a line of the title is high each.
    const int controls = 8 * QFontMetrics(titleFont).height();

    intake.setMessage(QStringLiteral("a.png."));
    QMessageBox* box = openAlert(*alerts);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About These Pages"));
    EXPECT_GE(box->width(), QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) + controls);
    box->reject();
}

TEST(PageIntakeAlertsTest, AlertsWaitForTheirWidgetAndNewerNotesForTheirTurn)
{
    PageIntakeModel intake;
    QWidget host;
    auto* alerts = new PageIntakeAlerts(intake, &host);
    AcceptedData owner;
    const auto run = [&](QList<PageCandidate> pages, QStringList messages) {
        const QFuture<void> done = intake.process(owner.accept(), [=] { return PageLoadResult { pages, messages }; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
    };

    run({ intakePage("a", false) }, {});
    EXPECT_FALSE(alerts->currentAlert()) << "not while the widget is hidden";
    host.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openAlert(*alerts) != nullptr; }));
    QMessageBox* box = openAlert(*alerts);
    alertButton(box, "skipButton")->click();
    EXPECT_TRUE(owner.calls.isEmpty());

    intake.setMessage(QStringLiteral("first <b>notes</b>"));
    box = openAlert(*alerts);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), QStringLiteral("first <b>notes</b>"));
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->textFormat(), Qt::PlainText);
    run({}, { QStringLiteral("second notes") });
    EXPECT_EQ(openAlert(*alerts), box) << "an open alert is not replaced";
    box->reject();
    EXPECT_EQ(intake.message(), QStringLiteral("second notes")) << "unread notes are not cleared";
    box = openAlert(*alerts);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), QStringLiteral("second notes"));
    box->reject();
    EXPECT_EQ(intake.message(), std::nullopt);
}
