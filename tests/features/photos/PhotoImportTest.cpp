#include "features/photos/PhotoImportSources.h"
#include "features/photos/PhotosViewModel.h"
#include "support/Completion.h"
#include "support/HeicFiles.h"
#include "support/HostileFiles.h"
#include "support/PhotoStore.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Progress = std::optional<PhotosViewModel::ImportProgress>;

PhotoSource dataSource(const QString& name, const QByteArray& bytes)
{
    return { name, [bytes]() -> std::optional<QByteArray> { return bytes; } };
}

class PhotoImportTest : public PhotoStoreTest
{
protected:
    // Keeps every progress the model announces in m_progress.
    void recordProgress()
    {
        QObject::connect(&model, &PhotosViewModel::importProgressChanged, &model,
                         [this] { m_progress.push_back(model.importProgress()); });
    }

    std::vector<std::shared_ptr<PhotoItem>> photosInOrder()
    {
        auto all = photos();
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
        return all;
    }

    std::vector<Progress> m_progress;
};

TEST_F(PhotoImportTest, ImportsEachPictureWithItsThumbnailNameAndOrderAndRefusesWhatIsNoImage)
{
    add({ u"old"_s, {}, nullptr, 7, true });
    const QByteArray turned = jpeg(QSize(4000, 3000), 6);
    const QByteArray small = imageBytes(QImage(300, 200, QImage::Format_RGB32), "png");
    const QByteArray heic = heicWithOrientation(QImage(64, 48, QImage::Format_RGB32));
    recordProgress();
    QSignalSpy generation(&model, &PhotosViewModel::thumbnailGenerationChanged);

    waitForFinished(model.importPhotos({ dataSource(u"a.jpg"_s, turned), dataSource(u"notes.txt"_s, "just text"),
                                         dataSource(u"b.png"_s, small), dataSource(u"c.heic"_s, heic) },
                                       std::nullopt, context()));

    const auto all = photosInOrder();
    ASSERT_EQ(all.size(), 4u);
    const QString when = PhotosViewModel::defaultPhotoName(0, 1);
    EXPECT_EQ(when, u"Apr 10, 2030, "_s + QLocale().toString(QTime(12, 0), QLocale::ShortFormat));
    const struct
    {
        QString name;
        qint64 order;
        QByteArray bytes;
        QSize stored;
        QSize thumbnail;
    } expected[] = {
        { when + u" (1)"_s, 8, turned, { 4000, 3000 }, { 450, 600 } },
        { when + u" (3)"_s, 9, small, { 300, 200 }, { 300, 200 } },
        { when + u" (4)"_s, 10, heic, { 64, 48 }, { 64, 48 } },
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const PhotoItem& item = *all[i + 1];
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(model.textCache().text(item.encryptedName), expected[i].name);
        EXPECT_EQ(item.order, expected[i].order);
        EXPECT_EQ(openPhotoFile(item.imageFileName, false), expected[i].bytes);
        EXPECT_EQ(QSize(int(item.pixelWidth), int(item.pixelHeight)), expected[i].stored);
        EXPECT_EQ(item.byteCount, expected[i].bytes.size());
        EXPECT_EQ(item.imageFileName, item.thumbnailFileName);
        EXPECT_NE(item.imageFileName, UuidText::format(item.id));
        EXPECT_FALSE(item.album);
        EXPECT_FALSE(item.deletedAt);
        EXPECT_EQ(item.createdAt, Clock::now());
        const QImage thumbnail = decodedImage(openPhotoFile(item.thumbnailFileName, true));
        EXPECT_EQ(thumbnail.size(), expected[i].thumbnail);
        EXPECT_EQ(model.cachedThumbnail(item).size(), expected[i].thumbnail);
    }
    // The turned photo is stored upright: its red corner is now top right.
    const QImage upright = decodedImage(openPhotoFile(all[1]->thumbnailFileName, true));
    EXPECT_GT(qRed(upright.pixel(upright.width() - 5, 5)), 180);
    EXPECT_LT(qRed(upright.pixel(5, 5)), 60);
    EXPECT_EQ(photoFiles().size(), 6);

    EXPECT_EQ(model.errorMessage(), u"notes.txt isn't a readable image."_s);
    ASSERT_FALSE(m_progress.empty());
    EXPECT_EQ(m_progress.front(), Progress({ 0, 4 }));
    EXPECT_EQ(m_progress[m_progress.size() - 2], Progress({ 4, 4 }));
    EXPECT_EQ(m_progress.back(), std::nullopt);
    // The import fills the cache without announcing it.
    EXPECT_EQ(generation.size(), 0);
}

TEST_F(PhotoImportTest, DamagedAndOversizedPicturesAreRefusedWithAMessageAndNothingElseChanges)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        { "canvas.gif", hugeCanvasGif(), u"canvas.gif is too large to be read."_s },
        { "bomb.heic", heicBomb(), u"bomb.heic isn't a readable image."_s },
        { "cut.jpg", jpeg(QSize(400, 300)).left(120), u"cut.jpg isn't a readable image."_s },
        { "half.jpg", jpeg(QSize(400, 300)).chopped(200), u"half.jpg isn't a readable image."_s },
        { "empty.png", QByteArray(), u"empty.png isn't a readable image."_s },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        model.setErrorMessage(std::nullopt);
        waitForFinished(
            model.importPhotos({ dataSource(QString::fromLatin1(test.name), test.bytes) }, std::nullopt, context()));
        EXPECT_EQ(model.errorMessage(), test.message);
        EXPECT_TRUE(photos().empty());
        EXPECT_TRUE(photoFiles().isEmpty());
        EXPECT_FALSE(model.importProgress());
    }
}

// A lock while the second picture is read stops the import and removes the first picture's files,
// also when the screen, and with it the view model, went with the lock.
TEST_F(PhotoImportTest, ALockMidImportRemovesEveryFileItWrote)
{
    for (const bool modelGoes : { false, true }) {
        SCOPED_TRACE(modelGoes);
        currentVaultKey.store(SymmetricKey::random());
        QPointer<PhotosViewModel> watched = new PhotosViewModel(timeline.makeTimer());
        const QByteArray picture = jpeg(QSize(80, 60));
        auto gate = std::make_shared<QSemaphore>();
        const PhotoSource locking { u"2.jpg"_s, [gate, picture, watched, modelGoes]() -> std::optional<QByteArray> {
                                       QMetaObject::invokeMethod(
                                           QCoreApplication::instance(),
                                           [gate, watched, modelGoes] {
                                               currentVaultKey.clear();
                                               emit VaultEvents::shared().vaultDidLock();
                                               if (modelGoes)
                                                   delete watched.data();
                                               gate->release();
                                           },
                                           Qt::QueuedConnection);
                                       gate->acquire();
                                       return picture;
                                   } };
        waitForFinished(watched->importPhotos(
            { dataSource(u"1.jpg"_s, picture), locking, dataSource(u"3.jpg"_s, picture) }, std::nullopt, context()));
        EXPECT_TRUE(photoFiles().isEmpty()) << photoFiles().join(u' ').toStdString();
        EXPECT_TRUE(photos().empty());
        EXPECT_EQ(bool(watched), !modelGoes);
        if (watched) {
            EXPECT_TRUE(watched->errorMessage().value_or(QString()).startsWith(u"Failed to import photos: "_s));
            EXPECT_FALSE(watched->importProgress());
            delete watched.data();
        }
    }
}

TEST_F(PhotoImportTest, AFailedSaveRemovesTheNewRecordsAndBothFilesOfEach)
{
    failSaves();
    const QByteArray picture = jpeg(QSize(80, 60));
    waitForFinished(model.importPhotos({ dataSource(u"1.jpg"_s, picture), dataSource(u"2.jpg"_s, picture) },
                                       std::nullopt, context()));
    EXPECT_TRUE(photoFiles().isEmpty());
    EXPECT_TRUE(context().fetch<PhotoItem>().empty());
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(model.errorMessage().value_or(QString()).startsWith(u"Failed to import photos: "_s));
    EXPECT_FALSE(model.importProgress());
}

TEST_F(PhotoImportTest, TheBannerShowsOnlyOnceAnImportHasRunForItsDelay)
{
    QSignalSpy banner(&model, &PhotosViewModel::showsImportBannerChanged);
    waitForFinished(model.importPhotos({}, std::nullopt, context()));
    EXPECT_FALSE(model.importProgress());

    waitForFinished(model.importPhotos({ dataSource(u"quick.jpg"_s, jpeg(QSize(40, 30))) }, std::nullopt, context()));
    timeline.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(banner.size(), 0);

    auto gate = std::make_shared<QSemaphore>();
    const QByteArray picture = jpeg(QSize(40, 30));
    QFuture<void> slow = model.importPhotos({ { u"slow.jpg"_s,
                                                [gate, picture]() -> std::optional<QByteArray> {
                                                    gate->acquire();
                                                    return picture;
                                                } } },
                                            std::nullopt, context());
    timeline.advance(std::chrono::milliseconds(699));
    EXPECT_FALSE(model.showsImportBanner());
    timeline.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(model.showsImportBanner());
    gate->release();
    waitForFinished(slow);
    EXPECT_FALSE(model.showsImportBanner());
    EXPECT_EQ(banner.size(), 2);
    EXPECT_EQ(photos().size(), 2u);
}

TEST_F(PhotoImportTest, SourcesImportIntoTheAlbumShownAndReadFilesAtTheirTurn)
{
    const auto album = addAlbum(u"Trip"_s);
    const QString folder = storeFolder.filePath(u"pictures"_s);
    QDir().mkpath(folder);
    writeFile(folder + u"/a.jpg"_s, jpeg(QSize(40, 30)));

    PhotoImportSources sources(model, context(),
                               SidebarSelection::group(VaultSection::photos, UuidText::format(album->id)));
    EXPECT_TRUE(sources.acceptsFileDrop());
    waitForFinished(sources.importFileURLs(
        { QUrl::fromLocalFile(folder + u"/a.jpg"_s), QUrl::fromLocalFile(folder + u"/missing.jpg"_s) }));
    ASSERT_EQ(photos().size(), 1u);
    EXPECT_EQ(photos()[0]->album, album);
    EXPECT_EQ(model.errorMessage(), u"missing.jpg could not be opened."_s);

    // An album that is gone, and "Recently Deleted": no album, not deleted. Dropped files are refused
    // there; pasted data is still taken.
    sources.setSelection(SidebarSelection::group(VaultSection::photos, UuidText::random()));
    waitForFinished(sources.importPickedFiles({ folder + u"/a.jpg"_s }));
    sources.setSelection(SidebarSelection::trash(VaultSection::photos));
    EXPECT_FALSE(sources.acceptsFileDrop());
    QMimeData pasted;
    pasted.setData(u"text/plain"_s, "no picture");
    pasted.setData(u"image/png"_s, imageBytes(QImage(30, 20, QImage::Format_RGB32), "png"));
    waitForFinished(sources.importItemProviders(pasted));
    const auto all = photosInOrder();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[1]->album);
    EXPECT_FALSE(all[2]->album);
    EXPECT_FALSE(all[2]->deletedAt);
    EXPECT_EQ(all[2]->pixelWidth, 30);

    // A file is read only when the import reaches it.
    std::vector<int> reads;
    std::vector<PhotoSource> counted;
    for (int i = 0; i < 3; ++i) {
        counted.push_back(
            { QString::number(i), [i, &reads, picture = jpeg(QSize(40, 30))]() -> std::optional<QByteArray> {
                 reads.push_back(i);
                 return picture;
             } });
    }
    int handledWhenRead = -1;
    QObject::connect(&model, &PhotosViewModel::importProgressChanged, &model, [&] {
        if (model.importProgress() && model.importProgress()->completed == 1)
            handledWhenRead = int(reads.size());
    });
    waitForFinished(model.importPhotos(std::move(counted), std::nullopt, context()));
    EXPECT_EQ(handledWhenRead, 1);
    EXPECT_EQ(reads, (std::vector<int> { 0, 1, 2 }));
}

} // namespace
