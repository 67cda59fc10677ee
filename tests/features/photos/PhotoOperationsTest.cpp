#include "features/photos/PhotoExport.h"
#include "features/photos/PhotosViewModel.h"
#include "support/Completion.h"
#include "support/PhotoStore.h"

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class PhotoOperationsTest : public PhotoStoreTest
{
protected:
    QString name(const PhotoItem& item) { return model.textCache().text(item.encryptedName); }

    QTemporaryDir exportFolder;
};

TEST_F(PhotoOperationsTest, MovesAndRenamesAreSavedAndAFailedSaveIsRolledBackWithTheMessage)
{
    const auto album = addAlbum(u"A"_s);
    const PhotosViewModel::Items items { add({ u"1"_s }), add({ u"2"_s }), add({ u"3"_s }) };
    model.moveToAlbum(items, album, context());
    for (const auto& item : items)
        EXPECT_EQ(item->album, album);
    model.moveToAlbum(items, nullptr, context());
    EXPECT_FALSE(context().hasChanges());
    for (const auto& item : items)
        EXPECT_FALSE(item->album);

    model.rename(items[0], QString(), context());
    EXPECT_EQ(decryptData(items[0]->encryptedName), QByteArray());
    // Locked: the old name stays, silently.
    const QByteArray sealed = items[1]->encryptedName;
    const auto key = currentVaultKey.load();
    currentVaultKey.clear();
    model.rename(items[1], u"new"_s, context());
    currentVaultKey.store(*key);
    EXPECT_EQ(items[1]->encryptedName, sealed);
    EXPECT_FALSE(model.errorMessage());

    failSaves();
    model.moveToAlbum(items, album, context());
    EXPECT_FALSE(items[0]->album);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(model.errorMessage().has_value());
}

TEST_F(PhotoOperationsTest, TrashRestoreAndDeleteTakeThePhotosOutOfTheSelection)
{
    const QImage picture(20, 10, QImage::Format_RGB32);
    const auto kept = add({ u"kept"_s, {}, nullptr, 0, false, picture });
    const auto first = add({ u"first"_s, {}, nullptr, 0, false, picture });
    const auto second = add({ u"second"_s, {}, nullptr, 0, false, picture });
    model.setSelection({ kept->id, first->id, second->id });

    model.moveToTrash({ first, second }, context());
    EXPECT_TRUE(first->deletedAt && second->deletedAt);
    EXPECT_EQ(model.selection(), QSet<QUuid> { kept->id });
    model.setSelection({ kept->id, first->id });
    model.restore({ first }, context());
    EXPECT_FALSE(first->deletedAt);
    EXPECT_EQ(model.selection(), QSet<QUuid> { kept->id });

    // A thumbnail already gone does not keep the rest.
    QFile::remove(photoFileURL(second->thumbnailFileName, true));
    model.deletePermanently({ first, second }, context());
    EXPECT_EQ(photos().size(), 1u);
    EXPECT_EQ(photoFiles().size(), 2);

    // A failed save keeps the record and both files; the selection goes all the same.
    model.setSelection({ kept->id });
    failSaves();
    model.deletePermanently({ kept }, context());
    EXPECT_EQ(photos().size(), 1u);
    EXPECT_EQ(photoFiles().size(), 2);
    EXPECT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(model.selection().isEmpty());
    model.setErrorMessage(std::nullopt);
    model.moveToTrash({ kept }, context());
    EXPECT_FALSE(kept->deletedAt);
    EXPECT_TRUE(model.errorMessage().has_value());
}

TEST_F(PhotoOperationsTest, ExportNamesAreSafeFileNamesWithTheImagesExtension)
{
    const struct
    {
        QString name;
        QString extension;
        int copy;
        QString expected;
    } cases[] = {
        { u"Beach"_s, u"jpg"_s, 0, u"Beach.jpg"_s },
        { u"Beach"_s, u"jpg"_s, 2, u"Beach 3.jpg"_s },
        { u"a/b\0c"_s, u"png"_s, 0, u"a_b_c.png"_s },
        { u"-rf"_s, u"png"_s, 0, u"_rf.png"_s },
        // Never a hidden file.
        { u"../a/b.."_s, u"jpg"_s, 0, u"_._a_b...jpg"_s },
        { u".profile"_s, QString(), 0, u"_profile"_s },
        { u".."_s, QString(), 0, u"Photo"_s },
        { u"."_s, u"gif"_s, 0, u"Photo.gif"_s },
        { QString(), u"heic"_s, 0, u"Photo.heic"_s },
        { QString(300, u'x'), u"jpg"_s, 1, QString(249, u'x') + u" 2.jpg"_s },
        // Three bytes each: cut between characters, never inside one.
        { QString(100, u'\u00E9') + QString(100, u'\u20AC'), u"jpg"_s, 0,
          QString(100, u'\u00E9') + QString(17, u'\u20AC') + u".jpg"_s },
    };
    for (const auto& test : cases) {
        const QString made = PhotoExport::fileName(test.name, test.extension, test.copy);
        EXPECT_EQ(made, test.expected) << test.name.toStdString();
        EXPECT_LE(made.toUtf8().size(), 255);
    }

    const struct
    {
        QByteArray bytes;
        QString extension;
    } kinds[] = {
        { jpeg(QSize(8, 8)), u"jpg"_s },
        { imageBytes(QImage(8, 8, QImage::Format_RGB32), "png"), u"png"_s },
        { imageBytes(QImage(8, 8, QImage::Format_RGB32), "tiff"), u"tiff"_s },
        { QByteArray("\0\0\0\x18"
                     "ftypheic",
                     12),
          u"heic"_s },
        { "GIF89a....", u"gif"_s },
        { "plain text", QString() },
    };
    for (const auto& kind : kinds)
        EXPECT_EQ(PhotoExport::imageExtension(kind.bytes), kind.extension);
}

TEST_F(PhotoOperationsTest, ExportWritesEachOpenedPhotoAsANewFileAndLeavesOutWhatCannotBeOpened)
{
    const QImage picture(20, 10, QImage::Format_RGB32);
    const PhotosViewModel::Items items { add({ u"Beach"_s, {}, nullptr, 0, false, picture }),
                                         add({ u"Beach"_s, {}, nullptr, 0, false, picture }), add({ u"missing"_s }),
                                         add({ u"../up"_s, {}, nullptr, 0, false, picture }) };
    const QString folder = exportFolder.path();
    writeFile(folder + u"/Beach.png"_s, "the user's own file");
    ::symlink("/nonexistent-target", QFile::encodeName(folder + u"/Beach 2.png"_s).constData());

    waitForFinished(model.exportPhotos(items, folder));
    EXPECT_FALSE(model.errorMessage());
    QStringList written = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    written.sort();
    // None hidden: "../up" gives no name that begins with a dot.
    EXPECT_EQ(written,
              (QStringList { u"Beach 2.png"_s, u"Beach 3.png"_s, u"Beach 4.png"_s, u"Beach.png"_s, u"_._up.png"_s }));
    EXPECT_EQ(readFile(folder + u"/Beach.png"_s), "the user's own file");
    EXPECT_EQ(readFile(folder + u"/Beach 3.png"_s), openPhotoFile(items[0]->imageFileName, false));

    // A folder that cannot be written: the message.
    waitForFinished(model.exportPhotos({ items[0] }, folder + u"/gone"_s));
    EXPECT_TRUE(model.errorMessage().has_value());

    // Locked: nothing at all.
    model.setErrorMessage(std::nullopt);
    currentVaultKey.clear();
    waitForFinished(model.exportPhotos(items, folder));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 5);
    EXPECT_FALSE(model.errorMessage());
}

} // namespace
