/*
 * Fills a vault with records, sealed files and audio lists, exports it to an archive, checks the
 * archive and restores it twice into a second, empty vault. The fixture owns the store, while the
 * vault folder and the current key are shared state that every helper reads at the moment it is
 * called. Changing vaults therefore means replacing the folder contents, the key and the store
 * together before restoring. Results are compared in plain form across the two vaults, and byte
 * for byte between the first and second restore.
 */
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupService.h"
#include "services/backup/restore/BackupRestore.h"
#include "services/backup/restore/RestoreCommit.h"
#include "support/AudioTestSupport.h"
#include "support/Completion.h"
#include "support/StoreSnapshot.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace backup_round_trip_test {

using namespace Qt::StringLiterals;

const QString password = u"correct horse battery"_s;

// Every file under the vault folder by its relative path, with its bytes.
QMap<QString, QByteArray> vaultFiles()
{
    QMap<QString, QByteArray> files;
    const QDir root(AppPaths::vaultDir());
    // Hidden and system files are included, so a leftover dot file from a restore shows up as a
    // difference. Empty folders are not seen.
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(root.relativeFilePath(path), readFile(path));
    }
    return files;
}

// The plain bytes of every vault file the manifest names, by entry name.
QMap<QString, QByteArray> plainFiles(const BackupManifest& manifest)
{
    QMap<QString, QByteArray> files;
    // The key is loaded once and held for the whole loop, so all files are opened under the same
    // key. A missing or unreadable file throws here rather than being left out of the map.
    const auto key = currentVaultKey.load();
    for (const BackupService::BlobSource& source : BackupService::blobSources(manifest))
        files.insert(source.entryName, BackupService::readVaultFile(source, *key));
    return files;
}

// The manifest as text, the groups' dates left out: a restored group is made anew, dated now.
std::string comparable(BackupManifest manifest)
{
    // The manifest was taken by value, so these edits touch only the copy. Group ids, names and
    // order stay in the text and must still match.
    for (auto* groups :
         { &manifest.passwordGroups, &manifest.noteGroups, &manifest.documentGroups, &manifest.photoAlbums })
        for (BackupManifest::Group& group : *groups)
            group.createdAt = Timestamp::fromReferenceSeconds(0);
    return manifest.toJson().toStdString();
}

// A vault with something of every kind goes into an archive; the archive passes the check and
// restores into a vault that has nothing yet and another key.
class BackupRoundTripTest : public AudioTestSupport::VaultFolderTest
{
protected:
    // The base sets up the vault folder and key first. The temporary folder is then emptied so
    // that nothing from an earlier test is in it.
    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        QDir(AppPaths::tmpDir()).removeRecursively();
        openStore(u"first.sqlite"_s);
    }
    void TearDown() override
    {
        // The store is let go before the base takes down the surroundings it was opened in.
        container.reset();
        QDir(AppPaths::tmpDir()).removeRecursively();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    void openStore(const QString& name)
    {
        // The fixture gives up the old container before the next one is made, so it never holds
        // two stores at once. Records of the old store are not carried over.
        container.reset();
        container = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(name)));
    }
    ModelContext& context() { return container->mainContext(); }
    template<typename T> std::shared_ptr<T> insert(std::shared_ptr<T> record)
    {
        context().insert(record);
        return record;
    }
    void writeSealed(const QString& path, const QByteArray& plain)
    {
        writeFile(path, encryptData(plain, *currentVaultKey.load()));
    }

    // Puts in records both with and without a group, a sealed file for each name the records
    // mention, and audio in three of the lists. Any file added here changes the count of 7 that
    // the test expects.
    void fillVault()
    {
        auto logins = insert(std::make_shared<PassGroup>(encryptString(u"Work"_s)));
        // The texts carry non-ASCII letters, a line break and a URI with reserved characters, all
        // of which have to come through the archive's JSON unchanged.
        insert(std::make_shared<PassItem>(
            encryptString(u"Mail"_s), encryptString(u"Office"_s), encryptString(u"ada@example.org"_s),
            encryptString(u"p\u00e4ss w\u00f6rd"_s), encryptString(u"line one\nline two"_s),
            encryptString(u"otpauth://totp/Mail:ada?secret=JBFHX9CSUMMI2IFV&issuer=Mail"_s), logins));
        // The counterpart with optional fields absent, no group and fixed times, so that missing
        // values are carried through the round trip too.
        insert(std::make_shared<PassItem>(
            std::nullopt, std::nullopt, encryptString(u"bob"_s), encryptString(u"x"_s), encryptString(QString()),
            std::nullopt, nullptr, Timestamp::fromReferenceSeconds(1000), Timestamp::fromReferenceSeconds(2000)));
        auto notes = insert(std::make_shared<NoteGroup>(encryptString(u"Plans"_s)));
        insert(std::make_shared<Note>(encryptString(u"Trip"_s), encryptString(u"Pack \U0001F9F3 early"_s), notes));
        auto papers = insert(std::make_shared<DocumentGroup>(encryptString(u"Papers"_s)));
        // Both pages are named twice, once as front and back and once in the list, but each counts
        // as one file.
        auto passport = insert(std::make_shared<DocumentItem>(
            u"passport"_s, encryptString(u"Ada L"_s), encryptString(u"X1234567"_s), encryptString(u"2031-05-31"_s),
            u"FRONT"_s, u"BACK"_s, QStringList { u"FRONT"_s, u"BACK"_s }, 30));
        passport->group = papers;
        auto holiday = insert(std::make_shared<PhotoAlbum>(encryptString(u"Holiday"_s)));
        // Image and thumbnail share the name IMG1; the flag given to photoFileURL below tells the
        // two files apart. The 40000 equals the number of plain bytes written for the image.
        auto photo
            = insert(std::make_shared<PhotoItem>(encryptString(u"Beach"_s), u"IMG1"_s, u"IMG1"_s, 40000, 64, 48));
        photo->album = holiday;
        // One save covers all inserts and the group links set after them. It has to come before a
        // manifest is made, which works from the store file.
        context().save();

        writeSealed(documentImageURL(u"FRONT"_s), QByteArray(70000, 'f'));
        writeSealed(documentImageURL(u"BACK"_s), "back page");
        ensurePhotoDirectory();
        writeSealed(photoFileURL(u"IMG1"_s, false), QByteArray(40000, 'i'));
        writeSealed(photoFileURL(u"IMG1"_s, true), "thumbnail");
        saveEncryptedJSONList(QList<AudioGroup> { { u"G1"_s, u"Lectures"_s, 1, Timestamp::fromReferenceSeconds(5) } },
                              AudioLibrary::groupsFile);
        saveEncryptedJSONList(QList<AudioItem> { { u"R1"_s, u"Memo"_s, 2.5, u"G1"_s, std::nullopt } },
                              AudioLibrary::recordingsFile);
        saveEncryptedJSONList(QList<AudioItem> { { u"O1"_s, u"Song"_s, 180.0, std::nullopt, std::nullopt } },
                              AudioLibrary::othersFile);
        // A deleted recording still has a sound file, and that file is part of the backup: two
        // pages, two photo files and three sounds make the 7.
        saveEncryptedJSONList(
            QList<AudioItem> { { u"T1"_s, u"Old memo"_s, 1.0, std::nullopt, Timestamp::fromReferenceSeconds(9) } },
            AudioLibrary::deletedRecordingsFile);
        writeSealed(*AudioLibrary::fileURL(u"R1"_s), "memo sound");
        writeSealed(*AudioLibrary::fileURL(u"O1"_s), QByteArray(50000, 's'));
        writeSealed(*AudioLibrary::fileURL(u"T1"_s), "trashed sound");
    }

    BackupService::ExportResult exportVault()
    {
        // The callback writes into this local, so the wait must finish before the function
        // returns. If the callback never ran, the outer value() throws and the test fails.
        std::optional<WorkerOutcome<BackupService::ExportResult>> outcome;
        waitForFinished(BackupService::exportArchive(
            password, context(), {},
            [&](WorkerOutcome<BackupService::ExportResult> ended) { outcome = std::move(ended); }));
        return outcome.value().value();
    }

    BackupService::RestoreCounts restore(const QString& archive)
    {
        // Staging seals for whichever vault key is current at this call, and commit then brings
        // the staged result into the open store. The staging area is needed until commit is done,
        // so it is removed last.
        const BackupStaging staging = BackupStaging::create();
        std::optional<WorkerOutcome<StagedRestore>> staged;
        waitForFinished(BackupService::stage(archive, password, currentVaultKey.load(), staging, {},
                                             [&](WorkerOutcome<StagedRestore> ended) { staged = std::move(ended); }));
        const BackupService::RestoreCounts counts = BackupService::commit(staged.value().value(), context(), {}, {});
        staging.remove();
        return counts;
    }

    // Declared before the container so that it is destroyed after it: the folder outlives the
    // store inside it.
    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container;
};

TEST_F(BackupRoundTripTest, AnExportRestoresIntoAnEmptyVaultAsItWasAndASecondRestoreAddsNothing)
{
    fillVault();
    // Taken while the first key is still current, since neither the records nor the files can be
    // read with the second one.
    const BackupManifest original = BackupService::makeManifest(context().storeFile(), *currentVaultKey.load());
    const QMap<QString, QByteArray> originalFiles = plainFiles(original);
    ASSERT_EQ(originalFiles.size(), 7);

    const BackupService::ExportResult exported = exportVault();
    std::optional<WorkerOutcome<BackupService::CheckResult>> checked;
    waitForFinished(BackupService::check(exported.url, password, {},
                                         [&](WorkerOutcome<BackupService::CheckResult> ended) { checked = ended; }));
    EXPECT_EQ(checked.value().value().itemCount, exported.itemCount);
    EXPECT_EQ(checked.value().value().blobCount, 7);

    // Another vault: no files, an empty store, a key of its own.
    QDir(AppPaths::vaultDir()).removeRecursively();
    AppPaths::vaultDir();
    // The new key must be in place before restore(), which passes the current key to the staging
    // step.
    currentVaultKey.store(SymmetricKey::random());
    openStore(u"second.sqlite"_s);

    const BackupService::RestoreCounts first = restore(exported.url);
    EXPECT_EQ(first.skipped, 0);
    EXPECT_EQ(first.conflicts, 0);
    const BackupManifest restored = BackupService::makeManifest(context().storeFile(), *currentVaultKey.load());
    // Both sides are compared decrypted, because the two vaults seal the same content under
    // different keys.
    EXPECT_EQ(comparable(restored), comparable(original));
    EXPECT_EQ(plainFiles(restored), originalFiles);

    // From here the key stays the same, so the sealed bytes themselves can be compared. A second
    // restore that rewrote a file with other bytes would be noticed even if its plain content were
    // equal.
    const QMap<QString, QByteArray> filesBefore = vaultFiles();
    const std::string rowsBefore = StoreSnapshot::rows(*container);
    const BackupService::RestoreCounts second = restore(exported.url);
    EXPECT_EQ(second.restored, 0);
    EXPECT_EQ(second.conflicts, 0);
    EXPECT_EQ(vaultFiles(), filesBefore);
    EXPECT_EQ(StoreSnapshot::rows(*container), rowsBefore);
    QFile::remove(exported.url);
}

} // namespace backup_round_trip_test
