/*
 * Exercises a PhotosViewModel directly, with no widgets, over the photo store its fixture sets up.
 * Sectioning and search are checked by flattening the sections into one line of text, so that
 * titles, order and membership are compared at once. Images load asynchronously, so each test
 * waits for the returned future before it reads the thumbnail cache or the result. Signal spies
 * count the notifications, which shows where a repeated or failed call stays silent.
 */
#include "features/photos/PhotosViewModel.h"

#include "support/Completion.h"
#include "support/PhotoStore.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

using Kind = SidebarSelection::Kind;

// "title: name name | title: name" for the sections.
QString describe(const std::vector<PhotosViewModel::Section>& sections, DecryptedTextCache& names)
{
    // With no sections this joins to an empty string, which is what the cases that expect
    // QString() compare against.
    QStringList parts;
    for (const auto& section : sections) {
        QStringList items;
        for (const auto& item : section.items)
            items << names.text(item->encryptedName);
        parts << section.title + u": "_s + items.join(u' ');
    }
    return parts.join(QStringLiteral(" | "));
}

class PhotosViewModelTest : public PhotoStoreTest
{
protected:
    SidebarSelection selection(Kind kind, const QString& groupID = {})
    {
        // Only Kind::group uses groupID. With no default label, a compiler can warn here when Kind
        // gains a value.
        switch (kind) {
        case Kind::group:
            return SidebarSelection::group(VaultSection::photos, groupID);
        case Kind::ungrouped:
            return SidebarSelection::ungrouped(VaultSection::photos);
        case Kind::trash:
            return SidebarSelection::trash(VaultSection::photos);
        case Kind::vault:
            break;
        }
        return SidebarSelection::vault(VaultSection::photos);
    }

    // The model's current search text takes part in the result, so a test sets it before calling
    // this.
    QString sectionsOf(const SidebarSelection& chosen)
    {
        return describe(model.sections(photos(), chosen), model.textCache());
    }
};

// The photos are added out of date order, so the expected order has to come from the model. "Alps
// · March 2025" starts on 5 March with march-a and so precedes "March 2025", which starts on 6
// March, although late-a dates from 20 March.
TEST_F(PhotosViewModelTest, SectionsGroupByAlbumAndMonthInOrderOfTheirOldestPhoto)
{
    const auto a = addAlbum(u"Alps"_s);
    const auto unnamed = addAlbum({});
    add({ u"april"_s, QDateTime(QDate(2025, 4, 2), QTime(8, 0)), a });
    add({ u"march-a"_s, QDateTime(QDate(2025, 3, 5), QTime(8, 0)), a });
    add({ u"march"_s, QDateTime(QDate(2025, 3, 6), QTime(8, 0)) });
    add({ u"late-a"_s, QDateTime(QDate(2025, 3, 20), QTime(8, 0)), a });
    // A deleted photo shows up only in the trash case, where its title still carries the album's
    // name.
    add({ u"gone"_s, QDateTime(QDate(2025, 3, 7), QTime(8, 0)), a, 0, true });
    // An album with an empty name still counts as an album: the title keeps the separator, giving
    // " · May 2025", and the photo stays out of the ungrouped case.
    add({ u"blank"_s, QDateTime(QDate(2025, 5, 1), QTime(8, 0)), unnamed });
    // Equal dates: the lower order first, whatever the input order.
    add({ u"five"_s, QDateTime(QDate(2025, 6, 1), QTime(8, 0)), nullptr, 5 });
    add({ u"two"_s, QDateTime(QDate(2025, 6, 1), QTime(8, 0)), nullptr, 2 });

    // The lower-cased copy of this ID is expected to find nothing, because albums are matched by
    // the exact text of their ID.
    const QString albumID = UuidText::format(a->id);
    const struct
    {
        SidebarSelection chosen;
        QString expected;
    } cases[] = {
        { selection(Kind::vault),
          u"Alps · March 2025: march-a late-a | March 2025: march | Alps · April 2025: april | "
          " · May 2025: blank | June 2025: two five"_s },
        { selection(Kind::group, albumID), u"March 2025: march-a late-a | April 2025: april"_s },
        { selection(Kind::group, albumID.toLower()), QString() },
        { selection(Kind::ungrouped), u"March 2025: march | June 2025: two five"_s },
        { selection(Kind::trash), u"Alps · March 2025: gone"_s },
    };
    for (const auto& test : cases)
        EXPECT_EQ(sectionsOf(test.chosen), test.expected) << test.expected.toStdString();

    const auto sections = model.sections(photos(), selection(Kind::group, albumID));
    // A section's ID names the album, or "-" for none, before the month. It does so even where the
    // title leaves the album out, so equal months of different albums stay apart.
    EXPECT_EQ(sections[0].id, albumID + u"|March 2025"_s);
    EXPECT_EQ(model.sections(photos(), selection(Kind::ungrouped))[0].id, u"-|March 2025");
}

TEST_F(PhotosViewModelTest, SearchTrimsSpacesButKeepsLineBreaksAndIgnoresCase)
{
    add({ u"Summer cat"_s });
    add({ u"dog"_s });
    // Spaces alone count as no search. In the second case the tab, the space and the narrow
    // no-break space go, leaving "CAT". The kept line break makes "cat\n" match no name, and "mer
    // c" matches across the space in "Summer cat".
    const struct
    {
        QString search;
        QString expected;
    } cases[] = {
        { u"   "_s, u"March 2025: Summer cat dog"_s },
        { u"\t CAT\u202F"_s, u"March 2025: Summer cat"_s },
        { u"cat\n"_s, QString() },
        { u"mer c"_s, u"March 2025: Summer cat"_s },
    };
    for (const auto& test : cases) {
        model.setSearchText(test.search);
        EXPECT_EQ(sectionsOf(selection(Kind::vault)), test.expected) << test.search.toStdString();
    }
}

TEST_F(PhotosViewModelTest, SelectTogglesOrReplacesAndSelectedItemsKeepTheGivenOrder)
{
    const auto first = add({ u"one"_s });
    const auto second = add({ u"two"_s });
    const auto third = add({ u"three"_s });
    EXPECT_TRUE(model.selectedItems(photos()).empty());

    // The first three calls give {third}, {third, first} and {first}, one signal each. Selecting
    // the sole selected photo again changes nothing, so the count stays at 3.
    QSignalSpy changes(&model, &PhotosViewModel::selectionChanged);
    model.select(*third, false);
    model.select(*first, true);
    model.select(*first, false);
    EXPECT_EQ(changes.size(), 3);
    model.select(*first, false);
    EXPECT_EQ(changes.size(), 3);
    model.select(*third, true);
    model.select(*first, true);
    // An id that matches no given record is left out.
    model.select(*second, true);
    // The selection is now {third, second}: first was toggled off again. First is given but not
    // selected, second is selected but not given, so only third comes back, and the selection
    // itself keeps second.
    const auto selected = model.selectedItems({ third, first });
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], third);
    EXPECT_EQ(model.selection(), (QSet<QUuid> { third->id, second->id }));
}

TEST_F(PhotosViewModelTest, FieldsNotifyOnlyOnChangeExceptImportProgress)
{
    QSignalSpy search(&model, &PhotosViewModel::searchTextChanged);
    QSignalSpy viewer(&model, &PhotosViewModel::viewerItemIDChanged);
    QSignalSpy picker(&model, &PhotosViewModel::photosPickerPresentedChanged);
    QSignalSpy progress(&model, &PhotosViewModel::importProgressChanged);
    const QUuid id = QUuid::createUuid();
    // The second round repeats the same values, so the setters stay silent, while finishImport()
    // signals both times, even with no import running.
    for (int i = 0; i < 2; ++i) {
        model.setSearchText(u"x"_s);
        model.setViewerItemID(id);
        model.setPhotosPickerPresented(true);
        model.finishImport();
    }
    EXPECT_EQ(search.size(), 1);
    EXPECT_EQ(viewer.size(), 1);
    EXPECT_EQ(picker.size(), 1);
    EXPECT_EQ(progress.size(), 2);
}

TEST_F(PhotosViewModelTest, ThumbnailsOpenOnceAtTheCellSizeAndLeaveAPlaceholderWhenMissing)
{
    const auto photo = add({ u"p"_s, {}, nullptr, 0, false, QImage(600, 450, QImage::Format_RGB32) });
    const auto missing = add({ u"m"_s });
    QSignalSpy generation(&model, &PhotosViewModel::thumbnailGenerationChanged);

    waitForFinished(model.loadThumbnail(*missing));
    EXPECT_TRUE(model.cachedThumbnail(*missing).isNull());
    // A load that finds no picture leaves the generation alone, so nothing is told to repaint for
    // it.
    EXPECT_EQ(model.thumbnailGeneration(), 0);
    // The cell left the screen before the load began.
    waitForFinished(model.loadThumbnail(*photo, 200, std::make_shared<const std::atomic_bool>(true)));
    EXPECT_TRUE(model.cachedThumbnail(*photo).isNull());
    EXPECT_EQ(model.thumbnailGeneration(), 0);

    // A small cell gets a small picture; a larger cell opens it again.
    waitForFinished(model.loadThumbnail(*photo, 200));
    EXPECT_EQ(model.cachedThumbnail(*photo).size(), QSize(200, 150));
    // The cached picture, 200 wide, already covers 150, so the generation stays at 1.
    waitForFinished(model.loadThumbnail(*photo, 150));
    EXPECT_EQ(model.thumbnailGeneration(), 1);
    waitForFinished(model.loadThumbnail(*photo, 600));
    EXPECT_EQ(model.cachedThumbnail(*photo).size(), QSize(600, 450));
    // The source is only 600 wide and is already cached at that size, so asking for 900 opens
    // nothing new.
    waitForFinished(model.loadThumbnail(*photo, 900));
    EXPECT_EQ(model.thumbnailGeneration(), 2);
    EXPECT_EQ(generation.size(), 2);
}

TEST_F(PhotosViewModelTest, ThumbnailCacheStaysWithinItsBound)
{
    // Room for two 100 x 100 pictures of 32-bit pixels.
    PhotosViewModel bounded { timeline.makeTimer(), 2 * 100 * 100 * 4 + 100 };
    std::vector<std::shared_ptr<PhotoItem>> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(add({ QString::number(i), {}, nullptr, 0, false, QImage(100, 100, QImage::Format_RGB32) }));
    for (const auto& item : items)
        waitForFinished(bounded.loadThumbnail(*item));
    // Each picture takes 40,000 bytes and the bound is 80,100. The third would bring the total to
    // 120,000, so the one loaded first has to go.
    EXPECT_TRUE(bounded.cachedThumbnail(*items[0]).isNull());
    EXPECT_FALSE(bounded.cachedThumbnail(*items[1]).isNull());
    EXPECT_FALSE(bounded.cachedThumbnail(*items[2]).isNull());
    // The evicted one opens again.
    waitForFinished(bounded.loadThumbnail(*items[0]));
    EXPECT_FALSE(bounded.cachedThumbnail(*items[0]).isNull());
}

TEST_F(PhotosViewModelTest, ALockDropsOpenedThumbnailsAndNothingOpensWhileLocked)
{
    const auto photo = add({ u"p"_s, {}, nullptr, 0, false, QImage(60, 40, QImage::Format_RGB32) });
    waitForFinished(model.loadThumbnail(*photo));
    ASSERT_FALSE(model.cachedThumbnail(*photo).isNull());

    // Both halves of a lock are staged by hand: the key is gone before the event is sent, so the
    // loads below run as they would in a locked vault.
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_TRUE(model.cachedThumbnail(*photo).isNull());
    waitForFinished(model.loadThumbnail(*photo));
    EXPECT_TRUE(model.cachedThumbnail(*photo).isNull());
    // A load that cannot open its file still finishes, with a null image, so whoever waits for it
    // is not left hanging.
    QFuture<QImage> full = model.loadFullImage(*photo, QSize(800, 600));
    waitForFinished(full);
    EXPECT_TRUE(full.result().isNull());
}

TEST_F(PhotosViewModelTest, FullImageIsDecodedUprightWithinTheScreen)
{
    const QString baseName = UuidText::random();
    writePhotoFile(baseName, false, jpeg(QSize(4000, 3000), 6));
    auto photo = std::make_shared<PhotoItem>(encryptString(u"p"_s), baseName, baseName, 1, 4000, 3000);

    QFuture<QImage> full = model.loadFullImage(*photo, QSize(1600, 1200));
    waitForFinished(full);
    // Scaling 4000 x 3000 by 0.4 gives 1600 x 1200, and the quarter turn swaps the sides to 1200 x
    // 1600.
    const QImage image = full.result();
    // Turned a quarter: the red corner is now top right.
    EXPECT_EQ(image.size(), QSize(1200, 1600));
    // Sampled ten pixels in from the corner, with a threshold well under 255, since JPEG coding
    // and scaling shift colours slightly.
    EXPECT_GT(qRed(image.pixel(image.width() - 10, 10)), 180);

    // No file is written under this name, and the result is again a null image.
    QFuture<QImage> damaged
        = model.loadFullImage(PhotoItem(encryptString(u"d"_s), u"NONE"_s, u"NONE"_s, 1, 1, 1), QSize(1600, 1200));
    waitForFinished(damaged);
    EXPECT_TRUE(damaged.result().isNull());
}

} // namespace
