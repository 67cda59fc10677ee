/*
 * Checks the document detail view by building documents in a temporary store, putting each into a
 * real widget and reading back its tiles, menus, labels and rows. Most checks go through a helper
 * that creates the view and sets the item, so a test has to prepare files and groups first. A
 * change made to an item afterwards is checked in the view once refresh() has run. Two tests show
 * the window for real, because they need a mouse click or a drop, and one test drives the
 * thumbnail cache with no view at all.
 */
#include "features/documents/DocumentDetailView.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/DetailRow.h"
#include "app/layout/TrashedItemBanner.h"
#include "common/DateStyle.h"
#include "features/documents/DocumentPageThumbnails.h"
#include "features/documents/PageDropZone.h"
#include "features/documents/PagePreviewSheet.h"
#include "support/DocumentStore.h"
#include "support/PagePhotos.h"
#include "support/TestFiles.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Kind = DocumentsViewModel::ExpiryState::Kind;

// The model is a member of the fixture while views are locals of the test bodies, so a view is
// destroyed before the model it was given.
class DocumentDetailViewTest : public DocumentStoreTest
{
protected:
    // In spite of its name this never shows the window. That is why the tests ask
    // isVisibleTo(view.get()), which tells whether a child would appear if the view were shown;
    // plain isVisible() would be false throughout.
    std::unique_ptr<DocumentDetailView> show(const std::shared_ptr<DocumentItem>& item)
    {
        auto view = std::make_unique<DocumentDetailView>(context(), model);
        view->resize(700, 800);
        view->setItem(item);
        return view;
    }

    // Reads the accessible names in the order of tiles(), so a comparison covers the number of
    // tiles, their order and their numbering together.
    static QStringList captions(const DocumentDetailView& view)
    {
        QStringList texts;
        for (QWidget* tile : view.tiles())
            texts.append(tile->accessibleName());
        return texts;
    }

    // The menu is made without a parent, so nothing in Qt deletes it and the unique_ptr has to.
    // `position` counts the tiles shown from zero, which differs from the stored page index once a
    // page is left out.
    static QStringList menuTexts(DocumentDetailView& view, int position)
    {
        std::unique_ptr<QMenu> menu(view.tileMenu(position, nullptr));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->text());
        return texts;
    }

    // The cast is unchecked, so pass only rows whose value widget is a QLabel.
    static QString rowValue(DetailRow* row) { return static_cast<QLabel*>(row->value())->text(); }

    // Gives every page its own width: pages(3) yields 40x30, 41x30 and 42x30. A count of zero
    // yields an empty list.
    static QList<QSize> pages(int count)
    {
        QList<QSize> sizes;
        for (int i = 0; i < count; ++i)
            sizes.append(QSize(40 + i, 30));
        return sizes;
    }

    DocumentsViewModel model { center };
};

} // namespace

TEST_F(DocumentDetailViewTest, ADocumentInRecentlyDeletedCanOnlyBeOpenedRestoredOrDeleted)
{
    // Two pages are used because a live document with two offers Remove Page, so its absence below
    // comes from the deletion and not from the page count.
    const auto item = add({ .name = QStringLiteral("Old"), .deletedAt = Clock::now(), .pages = pages(2) });
    auto view = show(item);
    EXPECT_TRUE(view->banner()->isVisibleTo(view.get()));
    EXPECT_EQ(view->banner()->deletedAt(), item->deletedAt);
    EXPECT_FALSE(view->dropZone());
    EXPECT_EQ(captions(*view), QStringList({ "Page 1", "Page 2" }));
    EXPECT_EQ(menuTexts(*view, 0), QStringList({ "Open" }));

    // The click clears the date on the item itself, which is checked first. The banner, drop zone
    // and menu are read again only after refresh().
    view->banner()->restoreButton()->click();
    EXPECT_FALSE(item->deletedAt);
    view->refresh();
    EXPECT_FALSE(view->banner()->isVisibleTo(view.get()));
    EXPECT_TRUE(view->dropZone());
    EXPECT_EQ(menuTexts(*view, 0), QStringList({ "Open", "Remove Page" }));
}

TEST_F(DocumentDetailViewTest, RemovePageIsOfferedFromTwoPagesAndTheDropZoneBelowTen)
{
    // The rows sit on both sides of each limit: 1 and 2 pages for removal, 9 and 10 for the drop
    // zone. A full document can still lose a page, hence true and false in the last row.
    const struct
    {
        int pages;
        bool removable;
        bool dropZone;
    } cases[] = { { 1, false, true }, { 2, true, true }, { 9, true, true }, { 10, true, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        // Each round adds another document to the same store, and the view of the round before is
        // already gone.
        auto view = show(add({ .name = QStringLiteral("Doc"), .pages = pages(c.pages) }));
        EXPECT_EQ(view->tiles().size(), c.pages);
        EXPECT_EQ(menuTexts(*view, 0).contains(QStringLiteral("Remove Page")), c.removable);
        EXPECT_EQ(view->dropZone() != nullptr, c.dropZone);
    }
}

TEST_F(DocumentDetailViewTest, AnUnreadablePageIsLeftOutWithoutAGapAndRemovePageTakesThePageShown)
{
    const auto item = add({ .name = QStringLiteral("Doc"), .pages = pages(3) });
    const QStringList names = item->pageImageFileNames();
    // The file is damaged before the view exists, so the view never gets a good picture of it to
    // keep.
    writeFile(pagePath(names[1]), "damaged");
    auto view = show(item);
    EXPECT_EQ(captions(*view), QStringList({ "Page 1", "Page 2" }));
    // The summary counts the pages shown, two, and not the three in the item's list.
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("2 scanned pages"));
    EXPECT_EQ(view->pageName(1), names[2]) << "the second tile shows the third page";

    std::unique_ptr<QMenu> menu(view->tileMenu(1, nullptr));
    // Action 1 is Remove Page, after Open at 0. Tile 1 has to resolve to names[2]; using the tile
    // position as an index into the stored list would delete names[1] instead.
    menu->actions().at(1)->trigger();
    // The damaged page stays both in the list and on disk. Being unreadable is no reason to drop
    // it, and removing its neighbour must not touch it.
    EXPECT_EQ(item->pageImageFileNames(), QStringList({ names[0], names[1] }));
    EXPECT_FALSE(QFile::exists(pagePath(names[2])));
    EXPECT_TRUE(QFile::exists(pagePath(names[1])));
    view->refresh();
    EXPECT_EQ(captions(*view), QStringList({ "Page 1" }));
    // The item still lists two pages here, but the offer to remove follows the tiles, and one tile
    // is left.
    EXPECT_EQ(menuTexts(*view, 0), QStringList({ "Open" })) << "one page shown: it stays";
}

TEST_F(DocumentDetailViewTest, HeaderAndInfoCard)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    // The name is encrypted with a random key that is thrown away at once, so nothing can open it
    // later. The group is otherwise a normal stored one that documents can belong to.
    auto unreadable = std::make_shared<DocumentGroup>(encryptData("Lost", SymmetricKey::random()));
    context().insert(unreadable);
    context().save();

    // An empty `number` or `reminder` means that the row is hidden, while group and expiry have a
    // text in every case. Fields a case leaves out take the helper's defaults, such as one page.
    // With an empty name the title falls back to the kind, and an unknown kind counts as Passport.
    // A group name that does not open reads as empty text, and a document that expires without a
    // reminder says Off.
    const struct
    {
        const char* name;
        Document document;
        QString title;
        QString symbol;
        QString summary;
        QString type;
        std::optional<QString> number;
        QString group;
        QString expiry;
        std::optional<QString> reminder;
    } cases[] = {
        { "no group, no expiry",
          { .name = QStringLiteral("Mine"), .idNumber = QStringLiteral("X123") },
          "Mine",
          "globe.europe.africa",
          "1 scanned page",
          "Passport",
          QStringLiteral("X123"),
          "Other",
          "None",
          std::nullopt },
        { "in a group, expiring, no number",
          { .name = QString(),
            .expiry = QStringLiteral("2031-01-02"),
            .kind = QStringLiteral("Driving Licence"),
            .group = work,
            .pages = pages(2),
            .reminderDaysBefore = 30 },
          "Driving Licence",
          "car.fill",
          "Work · 2 scanned pages",
          "Driving Licence",
          std::nullopt,
          "Work",
          DocumentDetailView::longDate(QDate(2031, 1, 2)),
          QStringLiteral("1 month before") },
        { "an unknown kind, a group whose name does not open",
          { .name = QString(),
            .expiry = QStringLiteral("2031-01-02"),
            .kind = QStringLiteral("Library Card"),
            .group = unreadable },
          "Passport",
          "globe.europe.africa",
          " · 1 scanned page",
          "Passport",
          std::nullopt,
          "",
          DocumentDetailView::longDate(QDate(2031, 1, 2)),
          QStringLiteral("Off") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = show(add(c.document));
        EXPECT_FALSE(view->banner()->isVisibleTo(view.get()));
        EXPECT_EQ(view->titleLabel()->text(), c.title);
        EXPECT_EQ(view->kindSymbol(), c.symbol);
        EXPECT_EQ(view->summaryLabel()->text(), c.summary);
        // The dated cases expire on 2 January 2031, 267 days after the fixture's today of 10 April
        // 2030, which is too far off for a notice.
        EXPECT_FALSE(view->expiryNotice()->isVisibleTo(view.get()));
        EXPECT_EQ(rowValue(view->typeRow()), c.type);
        EXPECT_EQ(view->numberRow()->isVisibleTo(view.get()), c.number.has_value());
        // Dereferencing an empty optional is undefined, so the value is compared only where a row
        // is expected.
        if (c.number) {
            EXPECT_EQ(rowValue(view->numberRow()), *c.number);
        }
        EXPECT_EQ(rowValue(view->groupRow()), c.group);
        EXPECT_EQ(rowValue(view->expiryRow()), c.expiry);
        EXPECT_EQ(view->reminderRow()->isVisibleTo(view.get()), c.reminder.has_value());
        if (c.reminder) {
            EXPECT_EQ(rowValue(view->reminderRow()), *c.reminder);
        }
    }
    // The cases above build their expected date with longDate() itself and so hold in any system
    // language. Here the locale is fixed, which pins the actual wording.
    EXPECT_EQ(DocumentDetailView::longDate(QDate(2031, 1, 2), QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("January 2, 2031"));
}

TEST_F(DocumentDetailViewTest, TheExpiryNoticeCountsDaysAndNamesTheReminder)
{
    // Today is 10 April 2030.
    const auto on = [](const QDate& date) { return DateStyle::abbreviated(date); };
    // An empty `notice` means that none is shown. The limit is 60 days inclusive: 20 days left in
    // April, 31 in May and 9 in June make 9 June day 60, and 10 June is day 61. The day of expiry
    // still counts as "in 0 days", and one day takes the singular. A past date drops the reminder
    // sentence even though a reminder is set.
    const struct
    {
        const char* name;
        QString expiry;
        std::optional<qint64> reminder;
        QString notice;
    } cases[] = {
        { "today", "2030-04-10", 30,
          QStringLiteral("Expires on %1 — in 0 days. You will be reminded 1 month before.")
              .arg(on(QDate(2030, 4, 10))) },
        { "tomorrow", "2030-04-11", 7,
          QStringLiteral("Expires on %1 — in 1 day. You will be reminded 1 week before.").arg(on(QDate(2030, 4, 11))) },
        { "in 60 days, no reminder", "2030-06-09", std::nullopt,
          QStringLiteral("Expires on %1 — in 60 days.").arg(on(QDate(2030, 6, 9))) },
        { "in 61 days", "2030-06-10", 30, QString() },
        { "yesterday", "2030-04-09", 30, QStringLiteral("Expired on %1.").arg(on(QDate(2030, 4, 9))) },
        { "no date", "", 30, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = show(add({ .name = QStringLiteral("Doc"), .expiry = c.expiry, .reminderDaysBefore = c.reminder }));
        EXPECT_EQ(view->expiryNotice()->isVisibleTo(view.get()), !c.notice.isEmpty());
        // The text is compared for hidden notices too, so the label has to be empty then and not
        // merely out of sight.
        EXPECT_EQ(view->expiryNoticeLabel()->text(), c.notice);
    }
}

TEST_F(DocumentDetailViewTest, PagesAreDecodedSmallAndKeptUntilTheirListChangesOrTheVaultLocks)
{
    const auto item = add({ .name = QStringLiteral("Doc"), .pages = { QSize(2400, 1800), QSize(40, 30) } });
    DocumentPageThumbnails thumbnails;
    const QList<DocumentPageThumbnails::Page> shown = thumbnails.pages(*item);
    ASSERT_EQ(shown.size(), 2);
    // A reference into `shown`, which is a separate list and stays valid through the later calls
    // to pages().
    const QImage& large = shown[0].thumbnail;
    // Widening to qint64 before multiplying keeps the pixel count from overflowing int.
    EXPECT_LE(qint64(large.width()) * large.height(), DocumentPageThumbnails::maxThumbnailPixels);
    EXPECT_GE(large.width(), 2 * PageThumbnail::imageWidth) << "still sharp on a dense screen";
    EXPECT_EQ(shown[1].thumbnail.size(), QSize(40, 30)) << "never scaled up";

    // Kept: the files are not read again for the same pages.
    const QStringList names = item->pageImageFileNames();
    // Damaging a file that was already read makes a second read visible: it would return one page
    // instead of two.
    writeFile(pagePath(names[0]), "damaged");
    EXPECT_EQ(thumbnails.pages(*item).size(), 2);

    // A changed page list reads again.
    item->imageFileNames = { names[1], names[0] };
    EXPECT_EQ(thumbnails.pages(*item).size(), 1);

    item->imageFileNames = names;
    // Puts a result for the original list in the cache before the file is rewritten. Without the
    // lock, the last call could return that one instead of the new 20x20 picture.
    thumbnails.pages(*item);
    writePage(names[0], QSize(20, 20));
    // No event loop runs before the next read, so the old pictures must be out of use by the time
    // the emit returns.
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_EQ(thumbnails.pages(*item).at(0).thumbnail.size(), QSize(20, 20)) << "nothing kept past a lock";
}

TEST_F(DocumentDetailViewTest, AClickedPageOpensLargeOneAtATimeAndAnotherDocumentStartsWithNone)
{
    const auto item
        = add({ .name = QStringLiteral("Doc"), .pages = { QSize(400, 300), QSize(30, 20), QSize(300, 400) } });
    // With the middle page damaged, tile 1 stands for the third stored page, so tile positions and
    // stored indexes differ.
    writeFile(pagePath(item->pageImageFileNames()[1]), "damaged");
    auto view = show(item);
    // The sheet's isVisible() below is true only if the window it belongs to is really on screen.
    view->show();
    // No preview is an empty optional, not index 0, because 0 is the first tile.
    EXPECT_FALSE(view->previewIndex());
    QTest::mouseClick(view->tiles().at(1), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(view->previewIndex(), 1);
    auto* sheet = qobject_cast<PagePreviewSheet*>(view->previewSheet());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->index(), 1);
    EXPECT_FALSE(sheet->canShowNext()) << "the unreadable page is not among them";
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("position"))->text(), QStringLiteral("Page 2 of 2"));

    // Closing the sheet from its own side has to clear the view's index and sheet pointer as well.
    sheet->accept();
    EXPECT_FALSE(view->previewIndex());
    EXPECT_FALSE(view->previewSheet());

    std::unique_ptr<QMenu> menu(view->tileMenu(0, nullptr));
    // Open from the menu leads to the same preview as a click.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(view->previewIndex(), 0);
    // The preview is still open at this point, so changing the item has to close it; otherwise it
    // would show pages of the previous document.
    view->setItem(add({ .name = QStringLiteral("Other") }));
    EXPECT_FALSE(view->previewIndex());
    EXPECT_FALSE(view->previewSheet());
}

TEST_F(DocumentDetailViewTest, PagesDroppedOnTheZoneGoToTheDocumentItWasMadeFor)
{
    const auto first = add({ .name = QStringLiteral("First") });
    const auto second = add({ .name = QStringLiteral("Second") });
    auto view = show(first);
    view->show();
    // The zone belongs to the view and was made while `first` was shown. It is not used again
    // after the item changes.
    auto* zone = qobject_cast<PageDropZone*>(view->dropZone());
    ASSERT_TRUE(zone);

    // A photo of a table, no page on it: it waits for the user's answer.
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("scan.jpg"));
    ASSERT_TRUE(noisyBackground(QSize(900, 700)).save(file, "JPEG"));
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(file) });
    ASSERT_TRUE(zone->takeDrop(data));
    PageIntakeModel& intake = model.intake();
    // Loading and examining the file runs in the background, so the pending page can be counted
    // only once processing has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !intake.isProcessing(); }, 30000));
    ASSERT_EQ(intake.pendingPages().size(), 1);

    // Meanwhile the user looks at another document, then answers "Add Anyway".
    view->setItem(second);
    intake.addPendingPages();
    // The answer is stored asynchronously. `first` starts with one page and must reach two; had
    // the target been looked up at the time of the answer, `second` would have grown instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->pageImageFileNames().size() == 2; }, 20000));
    EXPECT_EQ(second->pageImageFileNames().size(), 1);
}
