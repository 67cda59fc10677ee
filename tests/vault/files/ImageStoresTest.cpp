/*
 * Tests how the page-image and photo stores turn names into paths, which names they refuse, and
 * what writing, loading and deleting do to the files. Photos are sealed with encryptData under the
 * fixture's key, written with writePhotoFile and opened again by loadPhotoImage with the same key.
 * A failed write surfaces as an exception once its future is waited for, while a failed load gives
 * a null image. The fixture removes the vault folder before and after each test, so the photo
 * folder does not exist until a test has it created.
 */
#include "common/AtomicFile.h"
#include "platform/images/ImageCoding.h"
#include "platform/paths/AppPaths.h"
#include "support/ErrorMatchers.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/ImageStoreError.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {

class ImageStoresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test home starts without ~/.local/share.
        QDir(AppPaths::vaultDir()).removeRecursively();
    }
    void TearDown() override { QDir(AppPaths::vaultDir()).removeRecursively(); }

    static QString vault() { return AppPaths::vaultDir(); }

    // The size of 120 by 80 is what the load test compares against. The result is dereferenced
    // unchecked, so JPEG encoding must be available where the tests run.
    static QByteArray sampleJpeg()
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        return *jpegData(image, 0.9);
    }

    // GoogleTest builds a new fixture object for each test, so every test has its own key. It is
    // passed explicitly and the current vault key is not set here.
    const SymmetricKey key = SymmetricKey::random();
};

TEST_F(ImageStoresTest, FilesAreNamedByBaseNameAndExtensionInTheirFolders)
{
    const QString name = QStringLiteral("4B0D3C1E-8A51-4F0A-9C3B-2D7E6F1A0B9C");
    EXPECT_EQ(documentImageURL(name), vault() + QLatin1Char('/') + name + QLatin1String(".imgenc"));
    // The flag selects the thumbnail: photo and thumbnail share folder and base name and differ
    // just in the extension.
    EXPECT_EQ(photoFileURL(name, false), vault() + QLatin1String("/Tarnwick/") + name + QLatin1String(".imgenc"));
    EXPECT_EQ(photoFileURL(name, true), vault() + QLatin1String("/Tarnwick/") + name + QLatin1String(".thmbenc"));
    // Never the user's own Documents folder.
    EXPECT_FALSE(vault().startsWith(QDir::homePath() + QLatin1String("/Documents")));
}

TEST_F(ImageStoresTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    // QStringLiteral takes its length from the literal, so the last name really contains a NUL, at
    // which a C file call would cut the path off.
    for (const QString& name : { QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../escape"),
                                 QStringLiteral("a/b"), QStringLiteral("nul\0x") }) {
        EXPECT_TRUE(throwsCase<ImageStoreError>([&] { documentImageURL(name); }, ImageStoreError::invalidFileName))
            << qPrintable(name);
        EXPECT_TRUE(throwsCase<ImageStoreError>([&] { photoFileURL(name, true); }, ImageStoreError::invalidFileName))
            << qPrintable(name);
    }
    // This is where an unchecked "../escape" would land, so the file disappears if the delete
    // follows the name.
    const QString outside = QDir(vault()).absoluteFilePath(QStringLiteral("../escape.imgenc"));
    AtomicFile::write(outside, "keep");
    // Unlike documentImageURL, the delete does not throw for a refused name; it does nothing.
    deleteDocumentImage(QStringLiteral("../escape"));
    EXPECT_TRUE(QFile::exists(outside));
    QFile::remove(outside);
    // The wait is inside the lambda, so the error is seen whether the call itself throws or its
    // future carries it.
    EXPECT_TRUE(
        throwsCase<ImageStoreError>([&] { writePhotoFile(QStringLiteral("../escape"), "x", false).waitForFinished(); },
                                    ImageStoreError::invalidFileName));
    EXPECT_TRUE(loadPhotoImage(QStringLiteral(".."), false, key).result().isNull());
}

TEST_F(ImageStoresTest, DeleteDocumentImageRemovesThePageAndIgnoresAMissingOne)
{
    AtomicFile::write(documentImageURL(QStringLiteral("page")), "sealed");
    AtomicFile::write(documentImageURL(QStringLiteral("other")), "sealed");
    deleteDocumentImage(QStringLiteral("page"));
    EXPECT_FALSE(QFile::exists(documentImageURL(QStringLiteral("page"))));
    EXPECT_TRUE(QFile::exists(documentImageURL(QStringLiteral("other"))));
    // Deleting the page a second time must pass quietly; an exception here would fail the test.
    deleteDocumentImage(QStringLiteral("page"));
}

TEST_F(ImageStoresTest, WrittenPhotoAndThumbnailLoadBackUnderTheirKey)
{
    const QByteArray photo = sampleJpeg();
    const QByteArray thumbnail = *makeThumbnailData(photo);
    // The folder must be absent at this point, or the check further down would not show that
    // writePhotoFile creates it.
    ASSERT_FALSE(QFileInfo::exists(vault() + QLatin1String("/Tarnwick")));

    writePhotoFile(QStringLiteral("P1"), encryptData(photo, key), false).waitForFinished();
    writePhotoFile(QStringLiteral("P1"), encryptData(thumbnail, key), true).waitForFinished();

    const QFileInfo folder(vault() + QLatin1String("/Tarnwick"));
    EXPECT_TRUE(folder.isDir());
    // Hidden files are listed too, so a temporary file left by the write would show up even with a
    // leading dot.
    EXPECT_EQ(QDir(folder.filePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList({ QStringLiteral("P1.imgenc"), QStringLiteral("P1.thmbenc") }));
    // Sealed on disk, not the plain JPEG.
    QFile stored(photoFileURL(QStringLiteral("P1"), false));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // encryptData adds 28 bytes to the plain data, and the store adds nothing of its own.
    EXPECT_EQ(stored.readAll().size(), photo.size() + 28);

    const QImage loaded = loadPhotoImage(QStringLiteral("P1"), false, key).result();
    EXPECT_EQ(loaded.size(), QSize(120, 80));
    EXPECT_EQ(loadPhotoImage(QStringLiteral("P1"), true, key).result().size(), QSize(120, 80));
}

TEST_F(ImageStoresTest, UnreadableFilesLoadNothingAndThrowNothing)
{
    ensurePhotoDirectory();
    const QByteArray photo = sampleJpeg();
    // One byte less than the 28 that sealing adds, so it cannot hold even an empty sealed photo.
    AtomicFile::write(photoFileURL(QStringLiteral("short"), false), QByteArray(27, 'x'));
    AtomicFile::write(photoFileURL(QStringLiteral("foreign"), false), encryptData(photo, SymmetricKey::random()));
    QByteArray damaged = encryptData(photo, key);
    // One flipped bit leaves the length unchanged, so the damage has to be noticed when the data
    // is authenticated.
    damaged[40] = char(damaged[40] ^ 1);
    AtomicFile::write(photoFileURL(QStringLiteral("damaged"), false), damaged);
    // This one decrypts correctly and fails later, when the text is decoded as an image.
    AtomicFile::write(photoFileURL(QStringLiteral("noimage"), false), encryptData("plain text", key));

    for (const char* name : { "short", "foreign", "damaged", "noimage", "missing" }) {
        // A throwing load would leave this image null as well, which is why the absence of an
        // exception is checked separately.
        QImage image;
        EXPECT_NO_THROW(image = loadPhotoImage(QString::fromLatin1(name), false, key).result());
        EXPECT_TRUE(image.isNull()) << name;
    }
}

TEST_F(ImageStoresTest, AFileInThePlaceOfThePhotoFolderFailsTheWrite)
{
    AtomicFile::write(vault() + QLatin1String("/Tarnwick"), "in the way");
    // ensurePhotoDirectory does not report that it could not make the folder; the caller learns of
    // it from the write that follows.
    EXPECT_NO_THROW(ensurePhotoDirectory());
    EXPECT_TRUE(QFileInfo(vault() + QLatin1String("/Tarnwick")).isFile());
    EXPECT_THROW(writePhotoFile(QStringLiteral("P1"), encryptData("x", key), false).waitForFinished(), SystemError);
    EXPECT_TRUE(QFileInfo(vault() + QLatin1String("/Tarnwick")).isFile());
}

TEST_F(ImageStoresTest, RewritingReplacesTheWholeFile)
{
    // The first content is much longer on purpose: overwriting in place without truncating would
    // leave 5028 bytes instead of 29.
    writePhotoFile(QStringLiteral("P1"), encryptData(QByteArray(5000, 'a'), key), false).waitForFinished();
    writePhotoFile(QStringLiteral("P1"), encryptData("b", key), false).waitForFinished();
    EXPECT_EQ(QFileInfo(photoFileURL(QStringLiteral("P1"), false)).size(), 1 + 28);
    EXPECT_EQ(QDir(vault() + QLatin1String("/Tarnwick")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
