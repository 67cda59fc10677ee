/*
 * Runs the whole photos screen with real widgets over the fixture's photo store and fake app
 * layers, driving it by clicks, keys, drops, menus and the size slider. The view model is where
 * these meet: input changes its selection, search text, viewer photo or import, and the tests read
 * the outcome there and in the widgets. Much of the screen catches up later, so the tests process
 * events, wait for a signal or advance the fixture's timeline before they look. Dialogs, viewer
 * and alert exist only while the model's matching state is set, and closing them clears it.
 */
#include "features/photos/PhotosView.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/TrashHeader.h"
#include "app/layout/grid/SectionedGridView.h"
#include "features/photos/PhotoImportBanner.h"
#include "features/photos/PhotoSelectionBar.h"
#include "support/Completion.h"
#include "support/FakeAppLayers.h"
#include "support/PhotoStore.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleHints>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

const SidebarSelection allPhotos = SidebarSelection::vault(VaultSection::photos);
const SidebarSelection trashRow = SidebarSelection::trash(VaultSection::photos);

class PhotosViewTest : public PhotoStoreTest
{
protected:
    void SetUp() override
    {
        PhotoStoreTest::SetUp();
        // Colours are compared with the palette below, so the scheme must not depend on the
        // desktop the tests run on.
        Appearance::shared().setColorSchemeOverride(ColorScheme::light);
        // Single clicks wait for the time of a double click: keep that short.
        m_interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(40);
    }
    void TearDown() override
    {
        // The interval belongs to the whole application, so it is put back for whatever runs next
        // in the same process.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(m_interval);
        PhotoStoreTest::TearDown();
    }

    // The view comes back unshown, and a test that needs real visibility, focus or mouse input
    // shows it first. Views made in one test share the fixture's settings and store, so a second
    // one finds what the first left. The fixed size keeps the cells in repeatable places.
    std::unique_ptr<PhotosView> makeView(const SidebarSelection& selection = allPhotos)
    {
        auto view = std::make_unique<PhotosView>(ScreenEnvironment { *app, *services, context(), &toolBar }, selection,
                                                 nullptr, &layers.settings, timeline.makeTimer());
        view->resize(900, 600);
        return view;
    }

    // An empty result means that no empty state is up. Pending events run first, since the screen
    // may not yet have caught up with a change. isVisibleTo() leaves the view's own visibility out
    // of it, so this also works on a view that was not shown.
    static QString emptyTitle(PhotosView& view)
    {
        QCoreApplication::processEvents();
        return view.emptyState()->isVisibleTo(&view) ? view.emptyState()->title() : QString();
    }

    static QList<QUuid> shownKeys(PhotosView& view)
    {
        QList<QUuid> keys;
        for (const auto& item : view.visibleItems())
            keys.append(item->id);
        return keys;
    }

    // The grid reports a single click only once the double-click time has passed, so this waits
    // for the signal, and the spy has to exist before the click. The key must belong to a cell in
    // view. A failed ASSERT leaves only this helper: the calling test carries on.
    static void click(PhotosView& view, const QUuid& key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        SectionedGridView* grid = view.grid();
        const auto rect = grid->visibleCellRect(key);
        ASSERT_TRUE(rect.has_value());
        QSignalSpy clicked(grid, &SectionedGridView::clicked);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, rect->center().toPoint());
        ASSERT_TRUE(clicked.wait());
    }

    // Sends a drag over the grid and drops it: whether it was highlighted, and whether taken.
    static std::pair<bool, bool> dragAndDrop(PhotosView& view, const QMimeData& data)
    {
        // The events go straight to the viewport, with no system drag involved. Both start out as
        // not accepted, so acceptance is the handler's doing. The drop is sent even when the hover
        // was not highlighted, which puts the drop's own check to the test as well.
        QWidget* viewport = view.grid()->viewport();
        const QPoint at(100, 100);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &enter);
        const bool highlighted = view.grid()->isDropHighlighted();
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &drop);
        return { highlighted, drop.isAccepted() };
    }

    // An import is over when its progress is gone. The events processed afterwards let the view
    // take in the new photos or raise its alert.
    void waitForImport(PhotosView& view)
    {
        waitUntil(&view.viewModel(), &PhotosViewModel::importProgressChanged,
                  [&] { return !view.viewModel().importProgress(); });
        QCoreApplication::processEvents();
    }

    // The order matters: services and app are made from layers, so layers must be constructed
    // before them and destroyed after them.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;

private:
    int m_interval = 400;
};

} // namespace

TEST_F(PhotosViewTest, EmptyStatesTitlesAndTheSubtitleFollowTheSelectionAndTheSearch)
{
    auto view = makeView();
    view->show();
    EXPECT_EQ(emptyTitle(*view), u"No Photos"_s);
    EXPECT_EQ(view->emptyState()->description(),
              u"Import pictures or drop image files here. Each one is encrypted on this computer."_s);
    EXPECT_EQ(view->titleLabel()->text(), u"Photos"_s);
    EXPECT_FALSE(view->trashHeader()->isVisibleTo(view.get()));
    // The invitation opens the pictures dialog; closing it clears the flag.
    ASSERT_TRUE(view->emptyStateAction()->isVisibleTo(view.get()));
    // The dialog and the flag go together: the click sets the flag and brings up the dialog, and
    // rejecting the dialog ends both.
    view->emptyStateAction()->click();
    EXPECT_TRUE(view->viewModel().isPhotosPickerPresented());
    ASSERT_TRUE(view->picturesDialog());
    view->picturesDialog()->reject();
    EXPECT_FALSE(view->viewModel().isPhotosPickerPresented());
    EXPECT_FALSE(view->picturesDialog());

    const auto album = addAlbum(u"Trip"_s);
    for (const QString& name : { u"Beach"_s, u"Harbour"_s, u"Hill"_s }) {
        const auto item = add({ name, QDateTime(QDate(2025, 3, 10), QTime(9, 0)), album });
        // Three times 1,000,000 bytes is the "3.0 MB" expected below, counted in decimal units.
        item->byteCount = 1'000'000;
    }
    context().save();
    // The records were changed behind the view's back, so it is told to read them again.
    view->reload();
    EXPECT_EQ(emptyTitle(*view), QString());
    EXPECT_EQ(view->subtitleLabel()->text(), u"3 photos · 3.0 MB encrypted"_s);
    EXPECT_EQ(view->grid()->sections().front().title, u"Trip · March 2025"_s);

    // Both numbers follow the search; a search that finds nothing says so, also in the trash.
    view->searchField()->setText(u"HARB"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->subtitleLabel()->text(), u"1 photo · 1.0 MB encrypted"_s);
    view->searchField()->setText(u"zebra"_s);
    EXPECT_EQ(emptyTitle(*view), ContentUnavailableView::noResultsTitle(u"zebra"_s));
    EXPECT_FALSE(view->emptyStateAction()->isVisibleTo(view.get()));
    // The search text outlives the change of selection, so the trash first reports no results. Its
    // own empty title appears only once the field is cleared.
    view->setSelection(trashRow);
    EXPECT_EQ(emptyTitle(*view), ContentUnavailableView::noResultsTitle(u"zebra"_s));

    view->searchField()->clear();
    EXPECT_EQ(emptyTitle(*view), u"Recently Deleted Is Empty"_s);
    EXPECT_EQ(view->titleLabel()->text(), u"Recently Deleted"_s);
    EXPECT_TRUE(view->trashHeader()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->trashHeader()->emptyButton()->isEnabled());
    // Zero takes the plural, and its size is spelled out in bytes.
    EXPECT_EQ(view->subtitleLabel()->text(), u"0 photos · 0 bytes encrypted"_s);

    // An album keeps the section's title; its sections drop the album's name.
    view->setSelection(SidebarSelection::group(VaultSection::photos, UuidText::format(album->id)));
    EXPECT_EQ(view->titleLabel()->text(), u"Photos"_s);
    EXPECT_EQ(view->grid()->sections().front().title, u"March 2025"_s);
}

TEST_F(PhotosViewTest, ClicksSelectOneCtrlClicksToggleAndEmptySpaceClearsTheSelection)
{
    const auto a = add({ u"a"_s });
    const auto b = add({ u"b"_s, QDateTime(QDate(2025, 3, 11), QTime(9, 0)) });
    const auto c = add({ u"c"_s, QDateTime(QDate(2025, 3, 12), QTime(9, 0)) });
    auto view = makeView();
    view->show();
    QCoreApplication::processEvents();
    PhotosViewModel& model = view->viewModel();

    click(*view, a->id);
    EXPECT_EQ(model.selection(), QSet<QUuid> { a->id });
    click(*view, b->id, Qt::ControlModifier);
    click(*view, c->id, Qt::ControlModifier);
    EXPECT_EQ(model.selection(), QSet<QUuid>({ a->id, b->id, c->id }));
    EXPECT_EQ(view->grid()->selectedKeys(), model.selection());
    // Room under the grid for the selection bar.
    EXPECT_EQ(view->grid()->contentInsets().bottom(), SectionedGridView::contentInset + 60);
    // A Ctrl-click on a photo already selected takes it out, while the plain click after it
    // replaces the whole selection.
    click(*view, b->id, Qt::ControlModifier);
    EXPECT_EQ(model.selection(), QSet<QUuid>({ a->id, c->id }));
    click(*view, c->id);
    EXPECT_EQ(model.selection(), QSet<QUuid> { c->id });

    QSignalSpy empty(view->grid(), &SectionedGridView::emptySpaceClicked);
    // Three cells fill a single row at the top, so a point just above the bottom edge hits no
    // cell. The signal is counted without a wait: a click on empty space is not held back as a
    // click on a cell is.
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {},
                      QPoint(10, view->grid()->viewport()->height() - 10));
    EXPECT_EQ(empty.count(), 1);
    EXPECT_TRUE(model.selection().isEmpty());
    EXPECT_EQ(view->grid()->contentInsets().bottom(), SectionedGridView::contentInset);

    // A double click opens the viewer on that photo, and selects nothing.
    QWidget* viewport = view->grid()->viewport();
    const QPoint at = view->grid()->visibleCellRect(b->id)->center().toPoint();
    QSignalSpy opened(view->grid(), &SectionedGridView::doubleClicked);
    // The first press and release alone would count as a single click. The double click follows
    // within the interval, and its signal is counted at once.
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(model.viewerItemID(), b->id);
    EXPECT_TRUE(model.selection().isEmpty());
}

// As on the desktop: Shift-click selects the photos from the last one clicked to this one, in grid
// order, Ctrl+Shift-click adds them, and Ctrl+A selects every photo shown.
TEST_F(PhotosViewTest, ShiftClicksSelectARangeAndCtrlASelectsEveryPhotoShown)
{
    PhotosViewModel::Items items;
    // One photo a day, so a position in items is also the position in the grid, which is what
    // ids() and the ranges below build on.
    for (int day = 0; day < 6; ++day)
        items.push_back(add({ QStringLiteral("p%1").arg(day), QDateTime(QDate(2025, 3, 10 + day), QTime(9, 0)) }));
    // Its name has no "p", so the search further down hides it.
    const auto hidden = add({ u"other"_s, QDateTime(QDate(2025, 3, 20), QTime(9, 0)) });
    auto view = makeView();
    view->show();
    QCoreApplication::processEvents();
    PhotosViewModel& model = view->viewModel();
    const auto ids = [&](std::initializer_list<int> positions) {
        QSet<QUuid> set;
        for (int position : positions)
            set.insert(items[std::size_t(position)]->id);
        return set;
    };

    click(*view, items[1]->id);
    // The plain click on 1 set the start of the range, and a Shift-click does not move it: 1 to 3
    // here, then 1 back to 0.
    click(*view, items[3]->id, Qt::ShiftModifier);
    EXPECT_EQ(model.selection(), ids({ 1, 2, 3 }));
    // From the same photo, the other way: the range replaces the last one.
    click(*view, items[0]->id, Qt::ShiftModifier);
    EXPECT_EQ(model.selection(), ids({ 0, 1 }));
    // A Ctrl-click does move the start, now to 5. The next click therefore adds 3 to 5 to {0, 1},
    // and 2 stays out.
    click(*view, items[5]->id, Qt::ControlModifier);
    click(*view, items[3]->id, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(model.selection(), ids({ 0, 1, 3, 4, 5 }));

    view->searchField()->setText(u"p"_s);
    QCoreApplication::processEvents();
    // In the search field Ctrl+A would select the text, so the grid takes the focus first.
    view->grid()->setFocus();
    QTest::keyClick(view->grid(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(model.selection(), ids({ 0, 1, 2, 3, 4, 5 })) << "those the search shows";
    EXPECT_FALSE(model.selection().contains(hidden->id));
}

TEST_F(PhotosViewTest, TheEmptyScreenShowsNoScrollBarAndALongSearchStaysWithinIt)
{
    auto view = makeView();
    view->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->grid()->verticalScrollBar()->isVisible()) << "nothing to scroll";
    add({ u"one"_s });
    view->reload();
    QCoreApplication::processEvents();
    // A single photo takes just one row of the view, and the bar is visible already.
    EXPECT_TRUE(view->grid()->verticalScrollBar()->isVisible());

    // As much as the search field takes of a long paste: the title of no results stays in view.
    view->searchField()->setText(QString(100'000, u's'));
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->emptyState()->isVisibleTo(view.get()));
    QLabel* title = view->emptyState()->titleLabel();
    // The label's place is translated into the viewport's coordinates, so that the two rectangles
    // can be compared.
    const QRect shown(title->mapTo(view->grid()->viewport(), QPoint()), title->size());
    EXPECT_TRUE(view->grid()->viewport()->rect().contains(shown));
    // Wrapped at spaces: no word is wider than the label.
    for (const QString& word : title->text().split(u' '))
        EXPECT_LE(title->fontMetrics().horizontalAdvance(word), title->width()) << word.size();
}

TEST_F(PhotosViewTest, MenuCommandsAndTheDeleteKeyFollowTheSelectedVisiblePhotosAndTheTrash)
{
    const auto shown = add({ u"shown"_s });
    const auto hidden = add({ u"hidden"_s });
    const auto deleted = add({ u"deleted"_s, {}, nullptr, 0, true });
    auto view = makeView();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    PhotosViewModel& model = view->viewModel();
    // The actions are asked for anew at each call, because the published set changes with the
    // selection, the search and the focus. If none are published, the test is marked as failed and
    // an empty set comes back, so the calls that follow still have something to read.
    const auto published = [] {
        const std::optional<VaultActions> actions = FocusedVaultActions::shared().current();
        EXPECT_TRUE(actions.has_value());
        return actions.value_or(VaultActions {});
    };

    // Published while shown, and withdrawn when hidden.
    EXPECT_TRUE(published().newItem && published().importFiles);
    // An action counts as available when its function is set. Nothing is selected yet, so there is
    // nothing to move to the trash, and this screen offers neither edit nor copyCode.
    EXPECT_FALSE(published().moveToTrash || published().edit || published().copyCode);
    published().newItem();
    EXPECT_TRUE(model.isPhotosPickerPresented());
    ASSERT_TRUE(view->picturesDialog());
    view->picturesDialog()->reject();
    // The dialog took the focus.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    published().importFiles();
    EXPECT_TRUE(model.isFileImporterPresented());
    ASSERT_TRUE(view->filesDialog());
    view->filesDialog()->reject();
    EXPECT_FALSE(model.isFileImporterPresented());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // A selection hidden by the search enables nothing.
    model.setSelection({ shown->id, hidden->id });
    EXPECT_TRUE(published().moveToTrash);
    view->searchField()->setText(u"shown"_s);
    QCoreApplication::processEvents();
    // One of the two selected photos is still shown, and that is enough to keep the command.
    EXPECT_TRUE(published().moveToTrash);
    // The Delete key moves only the selected photos shown.
    view->grid()->setFocus();
    QTest::keyClick(view->grid(), Qt::Key_Delete);
    EXPECT_TRUE(shown->deletedAt.has_value());
    EXPECT_FALSE(hidden->deletedAt.has_value());
    QCoreApplication::processEvents();
    // The photo just deleted has left the grid and the other selected one is hidden by the search,
    // so the command has nothing left to act on and is withdrawn.
    EXPECT_FALSE(published().moveToTrash);

    // In the trash: selected or not, neither the command nor the key moves anything.
    view->searchField()->clear();
    view->setSelection(trashRow);
    model.setSelection({ deleted->id });
    EXPECT_TRUE(published().newItem && published().importFiles);
    EXPECT_FALSE(published().moveToTrash);
    QTest::keyClick(view->grid(), Qt::Key_Delete);
    EXPECT_TRUE(deleted->deletedAt.has_value());
    // The photo had a deletion date before the key was pressed, so that date alone would not show
    // a second change.
    EXPECT_FALSE(context().hasChanges());

    view->hide();
    EXPECT_FALSE(FocusedVaultActions::shared().current().has_value());
}

TEST_F(PhotosViewTest, FilesDroppedInRecentlyDeletedAreRefusedWhileImageDataIsTakenEverywhere)
{
    const auto album = addAlbum(u"Trip"_s);
    const QString file = storeFolder.filePath(u"beach.jpg"_s);
    writeFile(file, jpeg(QSize(40, 30)));
    QMimeData files;
    // The three kinds of data differ in how they carry a picture: a file by its URL, image data as
    // bytes under an image type, and plain text not at all.
    files.setUrls({ QUrl::fromLocalFile(file) });
    QMimeData pasted;
    pasted.setData(u"image/png"_s, imageBytes(QImage(8, 8, QImage::Format_RGB32), "png"));
    QMimeData text;
    text.setText(u"not a picture"_s);

    auto view = makeView(trashRow);
    view->show();
    // Highlighted while they hover, then refused.
    EXPECT_EQ(dragAndDrop(*view, files), std::make_pair(true, false));
    // Each pair reads highlighted, then taken. Text is turned away already while it hovers.
    EXPECT_EQ(dragAndDrop(*view, text), std::make_pair(false, false));
    EXPECT_FALSE(view->viewModel().importProgress());
    EXPECT_TRUE(photos().empty());
    // Image data comes in also here: without album, not deleted.
    EXPECT_EQ(dragAndDrop(*view, pasted), std::make_pair(true, true));
    waitForImport(*view);
    ASSERT_EQ(photos().size(), 1u);
    EXPECT_FALSE(photos().front()->deletedAt || photos().front()->album);

    // In an album, dropped files go into it.
    view->setSelection(SidebarSelection::group(VaultSection::photos, UuidText::format(album->id)));
    EXPECT_EQ(dragAndDrop(*view, files), std::make_pair(true, true));
    waitForImport(*view);
    // The store now holds two photos, but the one that came in as image data has no album and does
    // not show here.
    ASSERT_EQ(view->visibleItems().size(), 1u);
    EXPECT_EQ(view->visibleItems().front()->album, album);

    // A file that is no picture is left out and named in the alert, which clears the message.
    const QString broken = storeFolder.filePath(u"notes.jpg"_s);
    writeFile(broken, "not a picture");
    QMimeData brokenFile;
    brokenFile.setUrls({ QUrl::fromLocalFile(broken) });
    EXPECT_EQ(dragAndDrop(*view, brokenFile), std::make_pair(true, true));
    waitForImport(*view);
    ASSERT_TRUE(view->alert());
    EXPECT_TRUE(view->alert()->text().contains(u"notes.jpg"_s)) << view->alert()->text().toStdString();
    view->alert()->accept();
    EXPECT_FALSE(view->viewModel().errorMessage());
    EXPECT_EQ(view->visibleItems().size(), 1u);
}

TEST_F(PhotosViewTest, TheSliderIsTheThumbnailSizeSettingAndTheCellWidth)
{
    {
        auto view = makeView();
        // With no size stored yet, the slider starts at 150.
        EXPECT_EQ(view->sizeSlider()->value(), 150);
        EXPECT_EQ(view->grid()->cellWidth(), 150);
        EXPECT_EQ(view->sizeSlider()->minimum(), 90);
        EXPECT_EQ(view->sizeSlider()->maximum(), 260);
        view->sizeSlider()->setValue(212);
        EXPECT_EQ(layers.settings.real(SettingsKey::photosThumbnailSize), 212.0);
        EXPECT_EQ(view->grid()->cellWidth(), 212);
    }
    // A new screen starts where the last one left the setting; values beyond the ends are kept in.
    EXPECT_EQ(makeView()->sizeSlider()->value(), 212);
    // 900 lies beyond the slider's end at 260, and the cells follow the limited value, not the
    // stored one.
    layers.settings.setValue(SettingsKey::photosThumbnailSize, 900.0);
    auto view = makeView();
    EXPECT_EQ(view->sizeSlider()->value(), 260);
    EXPECT_EQ(view->grid()->cellWidth(), 260);
}

TEST_F(PhotosViewTest, TheBannerShowsARunningImportAfterItsDelayInPlaceOfTheEmptyState)
{
    auto view = makeView();
    view->show();
    // The semaphore starts at zero, so each source blocks until the test releases it, which keeps
    // the import running as long as needed. The closures share ownership of it with the test.
    auto gate = std::make_shared<QSemaphore>();
    const QByteArray picture = jpeg(QSize(40, 30));
    const PhotoSource slow { u"slow.jpg"_s, [gate, picture]() -> std::optional<QByteArray> {
                                gate->acquire();
                                return picture;
                            } };
    QFuture<void> running = view->viewModel().importPhotos({ slow, slow }, std::nullopt, context());
    // A running import suppresses the empty state at once, before its banner appears.
    EXPECT_EQ(emptyTitle(*view), QString());
    // The banner's delay is 700 ms on the fixture's timeline: at 699 it is still hidden, and one
    // more millisecond brings it in.
    timeline.advance(std::chrono::milliseconds(699));
    EXPECT_FALSE(view->importBanner()->isVisible());
    timeline.advance(std::chrono::milliseconds(1));
    PhotoImportBanner* banner = view->importBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->textLabel()->text(), u"Encrypting 2 photos…"_s);
    // Both sources are still blocked, so nothing has been finished.
    EXPECT_EQ(banner->progressBar()->value(), 0);
    // It moves in from the top edge, fading in, and comes to rest a margin below it.
    auto* motion = view->findChild<QVariantAnimation*>(u"importBannerMotion"_s);
    ASSERT_TRUE(motion);
    // The motion is waited for by its own signal, since advancing the timeline is not what ends
    // it.
    waitUntil(motion, &QVariantAnimation::finished, [&] { return motion->state() == QAbstractAnimation::Stopped; });
    EXPECT_EQ(banner->opacity(), 1.0);
    // The banner's geometry includes room for its shadow. Adding the shadow's top margin gives the
    // edge one sees, 12 below the top.
    EXPECT_EQ(banner->geometry().top() + PhotoImportBanner::shadowMargins().top(), 12);

    // One permit for each of the two sources: with only one, the future would never finish.
    gate->release(2);
    waitForFinished(running);
    QCoreApplication::processEvents();
    // The banner moves out as well and is hidden only at the end of that motion.
    waitUntil(motion, &QVariantAnimation::finished, [&] { return !banner->isVisible(); });
    EXPECT_EQ(emptyTitle(*view), QString());
    EXPECT_EQ(view->visibleItems().size(), 2u);
}

TEST_F(PhotosViewTest, CellsShowTheirThumbnailOnceOpenedAndTheirSelectionAndName)
{
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(qRgb(220, 20, 20));
    const auto photo = add({ u"Red wall"_s, {}, nullptr, 0, false, red });
    auto view = makeView();
    view->show();
    QCoreApplication::processEvents();
    const QRectF cell = *view->grid()->visibleCellRect(photo->id);
    // The viewport is painted afresh for each sample, so a colour read after a change shows the
    // new state.
    const auto pixel = [&](QPointF at) { return view->grid()->viewport()->grab().toImage().pixelColor(at.toPoint()); };
    // The placeholder until the thumbnail is opened, then the thumbnail filling the cell.
    waitUntil(&view->viewModel(), &PhotosViewModel::thumbnailGenerationChanged,
              [&] { return !view->viewModel().cachedThumbnail(*photo).isNull(); });
    // Twelve pixels in from the corner lies clear of the cell's edge. The tolerances below allow
    // for slight shifts of colour in storing and scaling the picture.
    const QColor inside = pixel(cell.topLeft() + QPointF(12, 12));
    EXPECT_NEAR(inside.red(), 220, 12);
    EXPECT_LT(inside.green(), 40);
    EXPECT_EQ(view->grid()->cellAccessibleName(photo->id), u"Red wall"_s);

    view->viewModel().setSelection({ photo->id });
    // The selection is drawn along the cell's edge, so the sample lies one pixel below the top,
    // halfway across and away from the corners.
    EXPECT_EQ(pixel(QPointF(cell.center().x(), cell.top() + 1)).rgb(), Palette::interfaceAccent().rgb());
}

TEST_F(PhotosViewTest, TheViewerTheCellMenuAndTheSelectionBarActOnTheVisiblePhotos)
{
    const auto beach = add({ u"Beach"_s });
    const auto bay = add({ u"Bay"_s, QDateTime(QDate(2025, 3, 11), QTime(9, 0)) });
    add({ u"Hill"_s, QDateTime(QDate(2025, 3, 12), QTime(9, 0)) });
    auto view = makeView();
    view->show();
    // "b" keeps Beach and Bay and hides Hill, so the viewer must get two photos, not three.
    view->searchField()->setText(u"b"_s);
    QCoreApplication::processEvents();
    PhotosViewModel& model = view->viewModel();

    // The menu of a cell, from a right-click on it: "Open" opens the viewer on the shown photos.
    const QPoint at = view->grid()->visibleCellRect(bay->id)->center().toPoint();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, view->grid()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->grid()->viewport(), &rightClick);
    ASSERT_TRUE(view->contextMenu());
    // value(0) gives a null pointer for an empty menu, so the assertion below fails instead of the
    // test crashing.
    QAction* open = view->contextMenu()->actions().value(0);
    ASSERT_TRUE(open && open->text() == u"Open"_s);
    open->trigger();
    ASSERT_TRUE(view->viewer());
    EXPECT_EQ(view->viewer()->currentID(), bay->id);
    ASSERT_EQ(view->viewer()->items().size(), 2u);
    EXPECT_EQ(view->viewer()->items().front(), beach);
    // Closing it clears the model; naming another photo opens it again.
    view->viewer()->done(QDialog::Rejected);
    EXPECT_FALSE(model.viewerItemID());
    // The link works in both directions: setting the model's ID opens the viewer, and clearing it
    // closes the viewer without any click.
    model.setViewerItemID(beach->id);
    ASSERT_TRUE(view->viewer());
    EXPECT_EQ(view->viewer()->currentID(), beach->id);
    model.setViewerItemID(std::nullopt);
    EXPECT_FALSE(view->viewer());

    // The bar acts on the selected photos shown, and goes with the selection.
    model.setSelection({ beach->id, bay->id });
    EXPECT_TRUE(view->selectionBar()->isShown());
    EXPECT_EQ(view->selectionBar()->targets(), PhotosViewModel::Items({ beach, bay }));
    view->searchField()->setText(u"bay"_s);
    QCoreApplication::processEvents();
    // Beach is still selected but no longer shown, so the bar's targets shrink while the selection
    // stays as it was.
    EXPECT_EQ(view->selectionBar()->targets(), PhotosViewModel::Items({ bay }));
    model.setSelection({});
    EXPECT_FALSE(view->selectionBar()->isShown());
}
