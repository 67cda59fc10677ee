#pragma once

#include "common/Clock.h"
#include "common/UuidText.h"
#include "features/photos/PhotosViewModel.h"
#include "support/AudioTestSupport.h"
#include "support/FakeTimeline.h"
#include "support/PagePhotos.h"
#include "support/StoreSnapshot.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <ctime>
#include <memory>
#include <optional>

// A vault store in a real SQLite file, a vault folder for the photo files, a fresh key, English
// month names, a clock pinned to noon on 10 April 2030 in Berlin, and a view model whose banner
// waits on a fake timeline.
class PhotoStoreTest : public AudioTestSupport::VaultFolderTest
{
protected:
    struct Photo
    {
        QString name;
        QDateTime createdAt = QDateTime(QDate(2025, 3, 10), QTime(9, 0));
        std::shared_ptr<PhotoAlbum> album = nullptr;
        qint64 order = 0;
        bool deleted = false;
        // The picture sealed in its files; none leaves the files out.
        std::optional<QImage> image = std::nullopt;
    };

    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        m_oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        m_oldLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Clock::setFixedNow(Timestamp::fromDateTime(QDateTime(QDate(2030, 4, 10), QTime(12, 0))));
    }
    void TearDown() override
    {
        Clock::setFixedNow(std::nullopt);
        QLocale::setDefault(m_oldLocale);
        qputenv("TZ", m_oldZone);
        ::tzset();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    ModelContext& context() { return container->mainContext(); }

    // A JPEG whose top-left quarter is red, its pixels stored as given, with an EXIF orientation
    // tag as cameras write it (6: shown turned a quarter clockwise). Qt's writer would turn the
    // pixels instead.
    static QByteArray jpeg(const QSize& size, quint8 orientation = 1)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        for (int y = 0; y < size.height() / 2; ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                image.setPixel(x, y, qRgb(220, 20, 20));
        QByteArray bytes = imageBytes(image, "jpeg");
        if (orientation == 1)
            return bytes;
        const QByteArray exif = QByteArray::fromHex("ffe10022457869660000"
                                                    "4d4d002a000000080001011200030000000100")
            + QByteArray(1, char(orientation)) + QByteArray::fromHex("000000000000");
        return bytes.insert(2, exif);
    }

    // Seals the bytes into the photo file of that name.
    static void writePhotoFile(const QString& baseName, bool thumbnail, const QByteArray& plaintext)
    {
        QDir().mkpath(QFileInfo(photoFileURL(baseName, thumbnail)).absolutePath());
        writeFile(photoFileURL(baseName, thumbnail), encryptData(plaintext, *currentVaultKey.load()));
    }

    static QByteArray openPhotoFile(const QString& baseName, bool thumbnail)
    {
        return decryptData(readFile(photoFileURL(baseName, thumbnail)));
    }

    // Names of the files in the photo folder.
    static QStringList photoFiles()
    {
        return QDir(QFileInfo(photoFileURL(QStringLiteral("x"), false)).absolutePath()).entryList(QDir::Files);
    }

    std::shared_ptr<PhotoItem> add(const Photo& photo)
    {
        const QString baseName = UuidText::random();
        if (photo.image) {
            writePhotoFile(baseName, false, imageBytes(*photo.image, "png"));
            writePhotoFile(baseName, true, imageBytes(*photo.image, "jpeg"));
        }
        auto item = std::make_shared<PhotoItem>(
            encryptString(photo.name), baseName, baseName, 1000, 40, 30, Timestamp::fromDateTime(photo.createdAt),
            photo.deleted ? std::optional<Timestamp>(Clock::now()) : std::nullopt, photo.order);
        item->album = photo.album;
        context().insert(item);
        context().save();
        return item;
    }

    std::shared_ptr<PhotoAlbum> addAlbum(const QString& name, qint64 order = 0)
    {
        auto album = std::make_shared<PhotoAlbum>(encryptString(name), Clock::now(), order);
        context().insert(album);
        context().save();
        return album;
    }

    std::vector<std::shared_ptr<PhotoItem>> photos() { return context().fetch<PhotoItem>(); }

    // Every write to the photos table fails until allowed again, as with a full disk.
    void failSaves() { StoreSnapshot::failWritesTo(*container, "PhotoItem"); }

    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(QStringLiteral("Vault.sqlite"))));
    FakeTimeline timeline;
    PhotosViewModel model { timeline.makeTimer() };

private:
    QByteArray m_oldZone;
    QLocale m_oldLocale;
};
