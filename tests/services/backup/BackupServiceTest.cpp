/*
 * Tests the reading half of a backup: building the manifest from the store and the audio lists,
 * deriving the list of files from the manifest, and opening those files. Records reach the
 * manifest only through the saved store file, so the fixture saves on each insert and a later
 * change needs a save of its own. Records and files are sealed under the current vault key, which
 * the fixture also hands to the service. The failure tests check both the error code and the
 * payload that tells the user what went wrong.
 */
#include "services/backup/BackupService.h"

#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupServiceError.h"
#include "support/AudioTestSupport.h"
#include "support/ErrorMatchers.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using CT = BackupManifest::ContentType;
using namespace Qt::StringLiterals;

// A real SQLite store and vault folder under the test's home, with a fresh vault key.
class BackupServiceTest : public AudioTestSupport::VaultFolderTest
{
protected:
    ModelContext& context() { return container->mainContext(); }
    const SymmetricKey& key() { return *m_key; }

    // Saves at once, so links set on a record before this call are stored with it, while a field
    // changed afterwards needs another save.
    template<typename T> std::shared_ptr<T> insert(std::shared_ptr<T> record)
    {
        context().insert(record);
        context().save();
        return record;
    }

    void writeSealed(const QString& path, const QByteArray& plain) { writeFile(path, encryptData(plain, key())); }

    // The key can be loaded only after the base has run. The photo folder is made here because
    // tests write image files straight into it.
    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        m_key = currentVaultKey.load();
        ensurePhotoDirectory();
    }

    QTemporaryDir storeFolder;
    // Made together with the fixture, before SetUp runs, and its initializer uses storeFolder,
    // which therefore has to stay declared above it.
    std::shared_ptr<ModelContainer> container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(u"Vault.sqlite"_s)));

private:
    // Holds the key for the length of the test, so the reference key() returns stays valid even if
    // the slot were given another key.
    VaultKeySlot::KeyPointer m_key;
};

TEST_F(BackupServiceTest, AnEmptyVaultHasAnEmptyManifestAndNoFiles)
{
    const BackupManifest m = BackupService::makeManifest(context().storeFile(), key());
    // The text is compared exactly, so the order of the fields and the presence of empty lists are
    // part of what is checked.
    EXPECT_EQ(m.toJson(),
              R"({"inventory":[],"passwordGroups":[],"passwords":[],"noteGroups":[],"notes":[],)"
              R"("documentGroups":[],"documents":[],"photoAlbums":[],"photos":[],"audioGroups":[],)"
              R"("recordedAudio":[],"otherAudio":[],"deletedRecordedAudio":[],"deletedOtherAudio":[]})");
    EXPECT_TRUE(BackupService::blobSources(m).isEmpty());
}

TEST_F(BackupServiceTest, TheManifestListsExactlyWhatTheVaultHolds)
{
    // The fractions used for times in this test, such as 10.25 and 20.5, are exact in binary, so
    // they can be compared with plain equality.
    const auto passGroup
        = insert(std::make_shared<PassGroup>(encryptString(u"Work"_s), Timestamp::fromReferenceSeconds(10.25), 1));
    // A record with no encrypted service or nickname, only the plain fields set below. The
    // manifest has to fall back to those instead of treating the record as unreadable.
    auto legacy = std::make_shared<PassItem>(std::nullopt, std::nullopt, encryptString(u"me"_s), encryptString(u"pw"_s),
                                             encryptString(u""_s), encryptString(u"otpauth://totp/x"_s), passGroup,
                                             Timestamp::fromReferenceSeconds(20.5));
    legacy->service = u"Old Mail"_s;
    legacy->nickname = u"old"_s;
    insert(legacy);
    const auto noteGroup = insert(std::make_shared<NoteGroup>(std::nullopt));
    noteGroup->name = u"Plain"_s;
    // The insert above saved the group before its plain name was set, so without this save the
    // name would not be in the store file.
    context().save();
    // The last argument is the deletion time. A deleted note is still listed among the notes and
    // keeps that time.
    insert(std::make_shared<Note>(encryptString(u"Title"_s), encryptString(u"Body"_s), noteGroup, Clock::now(),
                                  Timestamp::fromReferenceSeconds(99.5)));
    const auto album = insert(std::make_shared<PhotoAlbum>(encryptString(u"Sea"_s)));
    auto photo = std::make_shared<PhotoItem>(encryptString(u"Wave"_s), u"IMG"_s, u"IMG"_s, 3, 4, 5);
    photo->album = album;
    insert(photo);
    // The list of pages is empty and only front and back are given; the manifest must build its
    // list from those two, front first.
    const auto document = insert(std::make_shared<DocumentItem>(
        u"Passport"_s, encryptString(u"P"_s), encryptString(u"X1"_s), encryptString(u"2030-01-31"_s), u"FRONT"_s,
        std::optional<QString>(u"BACK"_s), QStringList(), std::nullopt));
    saveEncryptedJSONList(QList<AudioItem> { { u"R1"_s, u"Memo"_s, 2.5, std::nullopt, std::nullopt } },
                          AudioLibrary::recordingsFile);
    // A deleted item has its own list in the manifest, yet its sound file is backed up like any
    // other, as audio/T1 below.
    saveEncryptedJSONList(
        QList<AudioItem> { { u"T1"_s, u"Gone"_s, 1, std::nullopt, Timestamp::fromReferenceSeconds(7) } },
        AudioLibrary::deletedOthersFile);

    const BackupManifest m = BackupService::makeManifest(context().storeFile(), key());
    ASSERT_EQ(m.passwords.size(), 1);
    const auto& p = m.passwords[0];
    EXPECT_EQ(p.service, u"Old Mail"_s);
    EXPECT_EQ(p.nickname, u"old"_s);
    EXPECT_EQ(p.username, u"me"_s);
    EXPECT_EQ(p.totpURI, u"otpauth://totp/x"_s);
    EXPECT_EQ(p.groupID, passGroup->id);
    EXPECT_EQ(p.createdAt.referenceSeconds(), 20.5);
    EXPECT_EQ(
        m.passwordGroups,
        (QList<BackupManifest::Group> { { passGroup->id, u"Work"_s, Timestamp::fromReferenceSeconds(10.25), 1 } }));
    ASSERT_EQ(m.noteGroups.size(), 1);
    EXPECT_EQ(m.noteGroups[0].name, u"Plain"_s);
    ASSERT_EQ(m.notes.size(), 1);
    EXPECT_EQ(m.notes[0].info, u"Title"_s);
    EXPECT_EQ(m.notes[0].deletedAt, Timestamp::fromReferenceSeconds(99.5));
    EXPECT_EQ(m.photoAlbums.at(0).name, u"Sea"_s);
    EXPECT_EQ(m.photos.at(0).albumID, album->id);
    EXPECT_EQ(m.documents.at(0).imageFileNames, (QStringList { u"FRONT"_s, u"BACK"_s }));
    EXPECT_EQ(m.recordedAudio.at(0).id, u"R1"_s);
    EXPECT_TRUE(m.otherAudio.isEmpty());
    EXPECT_EQ(m.deletedOtherAudio.at(0).id, u"T1"_s);
    // The inventory stays empty at this stage although the manifest already refers to files.
    EXPECT_TRUE(m.inventory.isEmpty());
    // One password, one note, one photo, one document and two audio items make 6. Groups and
    // albums are not counted, deleted items are.
    EXPECT_EQ(m.itemCount(), 6);

    const QString documentOwner = UuidText::format(document->id);
    const QString photoOwner = UuidText::format(photo->id);
    QStringList names;
    // The order matters as well: document pages come first, then each photo's image and thumbnail,
    // then audio. An audio file is owned by its own id, the others by the id of their record.
    for (const auto& source : BackupService::blobSources(m))
        names.append(source.entryName + u" "_s + source.ownerID);
    EXPECT_EQ(names,
              (QStringList { u"document/FRONT "_s + documentOwner, u"document/BACK "_s + documentOwner,
                             u"photo/IMG "_s + photoOwner, u"thumbnail/IMG "_s + photoOwner, u"audio/R1 R1"_s,
                             u"audio/T1 T1"_s }));
    const auto expected = BackupService::expectedEntries(m);
    // The same six files keyed by entry name, each with its owner. None of them has been written
    // to the vault folder, so listing does not look at the files themselves.
    EXPECT_EQ(expected.size(), 6);
    EXPECT_EQ(expected.value(u"thumbnail/IMG"_s), photoOwner);

    // The manifest survives its own JSON form.
    const auto back = BackupManifest::fromJson(m.toJson());
    EXPECT_EQ(back.passwords, m.passwords);
    EXPECT_EQ(back.documents, m.documents);
    EXPECT_EQ(back.photos, m.photos);
}

TEST_F(BackupServiceTest, AnUnreadableRecordOrListStopsTheManifestNamingIt)
{
    // Whatever is sealed under this key looks like a damaged record to the vault's own key.
    const SymmetricKey other = SymmetricKey::random();
    const QLocale previous;
    // The payload contains a formatted date, so the locale is fixed for the exact text below. The
    // guard puts the old one back on every way out, including the early return that FAIL makes.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(previous); });
    // Noon in local time keeps the record on March 31 in whatever time zone the test runs.
    const Timestamp created = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 31), QTime(12, 0), Qt::LocalTime));
    const auto album = insert(std::make_shared<PhotoAlbum>(encryptData("Sea", other), created));
    try {
        BackupService::makeManifest(context().storeFile(), key());
        FAIL() << "an album sealed under another key was backed up";
    } catch (const BackupServiceError& e) {
        EXPECT_EQ(e.code(), BackupServiceError::unreadableRecord);
        EXPECT_EQ(e.payload(), BackupService::recordDescription(u"Photo group"_s, album->createdAt));
        EXPECT_EQ(e.payload(), u"Photo group · Mar 31, 2026"_s);
    }
    // The bad album has to leave the store file first, or the next manifest would stop at it
    // instead of at the password.
    context().remove(album);
    context().save();

    // Only the user name is sealed under the other key. One unreadable field is enough to stop the
    // whole backup, even when the rest of the record opens.
    auto password = std::make_shared<PassItem>(encryptString(u"S"_s), std::nullopt, encryptData("me", other),
                                               encryptString(u"pw"_s), encryptString(u""_s));
    insert(password);
    EXPECT_TRUE(throwsCase<BackupServiceError>([&] { BackupService::makeManifest(context().storeFile(), key()); },
                                               BackupServiceError::unreadableRecord));
    context().remove(password);
    context().save();

    // This is a failure outside the store: the list file cannot be opened, and the payload names
    // the file rather than a record.
    writeFile(EncryptedJSONList::path(AudioLibrary::othersFile), "damaged");
    try {
        BackupService::makeManifest(context().storeFile(), key());
        FAIL() << "a damaged audio list was backed up";
    } catch (const BackupServiceError& e) {
        EXPECT_EQ(e.code(), BackupServiceError::unreadableAudioMetadata);
        EXPECT_EQ(e.payload(), u"others.json"_s);
    }
}

TEST_F(BackupServiceTest, UnsafeAndDuplicateFileNamesStopTheListing)
{
    // The manifests here are put together by hand, so names can be tried without putting them into
    // a vault.
    const auto photo = [](const QString& image, const QString& thumbnail) {
        BackupManifest::Photo p;
        p.id = QUuid::createUuid();
        p.imageFileName = image;
        p.thumbnailFileName = thumbnail;
        return p;
    };
    // A duplicate is reported by its full entry name, an unsafe name as it stands. In the first
    // case the photos collide on the image A, while the image A and thumbnail A of one photo do
    // not, since their entries have different prefixes. A parent path and a leading dot are both
    // refused.
    const std::tuple<QList<BackupManifest::Photo>, QList<AudioItem>, BackupServiceError::Code, QString> cases[] = {
        { { photo(u"A"_s, u"A"_s), photo(u"A"_s, u"B"_s) }, {}, BackupServiceError::duplicateEntry, u"photo/A"_s },
        { { photo(u"../A"_s, u"A"_s) }, {}, BackupServiceError::unsafeEntryName, u"../A"_s },
        { {},
          { { u"R"_s, u"t"_s, 0, {}, {} }, { u"R"_s, u"u"_s, 0, {}, {} } },
          BackupServiceError::duplicateEntry,
          u"audio/R"_s },
        { {}, { { u".R"_s, u"t"_s, 0, {}, {} } }, BackupServiceError::unsafeEntryName, u".R"_s },
    };
    for (const auto& [photos, audio, code, payload] : cases) {
        BackupManifest m;
        m.photos = photos;
        m.deletedRecordedAudio = audio;
        // Both ways of listing must refuse the same manifests with the same error, so neither can
        // be used to get round the check.
        for (const auto& run : { std::function<void()>([&] { BackupService::blobSources(m); }),
                                 std::function<void()>([&] { BackupService::expectedEntries(m); }) }) {
            try {
                run();
                ADD_FAILURE() << "listed " << payload.toStdString();
            } catch (const BackupServiceError& e) {
                EXPECT_EQ(e.code(), code);
                EXPECT_EQ(e.payload(), payload);
            }
        }
    }
}

TEST_F(BackupServiceTest, VaultFilesOpenUnderTheGivenKeyOrStopNamingTheirOwner)
{
    // The owner id and the description differ on purpose of the checks below: errors must carry
    // the description, the last field, and not OWNER.
    const auto source = [](CT type, const QString& name) {
        return BackupService::BlobSource { BackupManifest::entryName(type, name), type, name, u"OWNER"_s,
                                           u"Photo · x"_s };
    };
    writeSealed(documentImageURL(u"PAGE"_s), "page");
    writeSealed(photoFileURL(u"IMG"_s, false), "image");
    writeSealed(photoFileURL(u"IMG"_s, true), "thumb");
    writeSealed(*AudioLibrary::fileURL(u"R1"_s), "sealed audio");
    // Audio may also lie in the vault as a plain .m4a file, which is returned as it is. There is
    // no such allowance for photos: the unsealed BAD file below is an error.
    writeFile(AppPaths::vaultDir() + u"/R2.m4a"_s, "legacy audio");
    writeFile(photoFileURL(u"BAD"_s, false), "not sealed at all, long enough to look like a box");

    EXPECT_EQ(BackupService::readVaultFile(source(CT::document, u"PAGE"_s), key()), "page");
    EXPECT_EQ(BackupService::readVaultFile(source(CT::photo, u"IMG"_s), key()), "image");
    EXPECT_EQ(BackupService::readVaultFile(source(CT::photoThumbnail, u"IMG"_s), key()), "thumb");
    EXPECT_EQ(BackupService::readVaultFile(source(CT::audio, u"R1"_s), key()), "sealed audio");
    EXPECT_EQ(BackupService::readVaultFile(source(CT::audio, u"R2"_s), key()), "legacy audio");

    // A file that is absent and one that cannot be decrypted are told apart by code. R3 has
    // neither a sealed nor a plain file, so it counts as missing.
    const std::pair<BackupService::BlobSource, BackupServiceError::Code> failures[] = {
        { source(CT::photoThumbnail, u"NONE"_s), BackupServiceError::missingSourceFile },
        { source(CT::audio, u"R3"_s), BackupServiceError::missingSourceFile },
        { source(CT::photo, u"BAD"_s), BackupServiceError::unreadableSourceFile },
    };
    for (const auto& [failing, code] : failures) {
        try {
            BackupService::readVaultFile(failing, key());
            ADD_FAILURE() << failing.entryName.toStdString();
        } catch (const BackupServiceError& e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_EQ(e.payload(), u"Photo · x"_s);
        }
    }
    // An intact file under the wrong key gives the same error as a damaged one, and no bytes are
    // returned.
    EXPECT_TRUE(throwsCase<BackupServiceError>(
        [&] { BackupService::readVaultFile(source(CT::photo, u"IMG"_s), SymmetricKey::random()); },
        BackupServiceError::unreadableSourceFile));
}

} // namespace
