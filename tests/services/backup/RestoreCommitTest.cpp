#include "services/backup/restore/RestoreCommit.h"

#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/AudioListMerge.h"
#include "services/backup/restore/BackupRestore.h"
#include "services/backup/restore/BackupStaging.h"
#include "services/backup/restore/CommitUndo.h"
#include "support/AudioTestSupport.h"
#include "support/BackupOutcome.h"
#include "support/ErrorMatchers.h"
#include "support/FileSizeLimit.h"
#include "support/PhoneArchive.h"
#include "support/StoreSnapshot.h"
#include "support/TestFiles.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace restore_commit_test {

using namespace Qt::StringLiterals;
using BackupService::RestoreCounts;
using CT = BackupManifest::ContentType;

QUuid commitID(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

QString ownerOf(int n)
{
    return UuidText::format(commitID(n));
}

AudioItem audio(const QString& id, const QString& title, std::optional<Timestamp> deletedAt = std::nullopt)
{
    return { id, title, 2.0, std::nullopt, deletedAt };
}

AudioGroup audioGroup(const QString& id)
{
    return { id, id, 1, Timestamp::fromReferenceSeconds(10) };
}

// "id:title" of each item.
QStringList audioText(const QList<AudioItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item.id + u':' + item.title);
    return out;
}

// Every entry under the vault folder by its relative path (a folder ends in a slash) with its bytes.
QMap<QString, QByteArray> vaultFiles()
{
    QMap<QString, QByteArray> files;
    const QDir root(AppPaths::vaultDir());
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool folder = it.fileInfo().isDir();
        files.insert(root.relativeFilePath(path) + (folder ? u"/"_s : u""_s), folder ? QByteArray() : readFile(path));
    }
    return files;
}

// A vault with a few records, files and audio lists, and an archive's content staged beside it as
// staging leaves it: files sealed under the vault key in a staging folder.
class RestoreCommitTest : public AudioTestSupport::VaultFolderTest
{
protected:
    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        QDir(AppPaths::tmpDir()).removeRecursively();
        QObject::connect(&VaultEvents::shared(), &VaultEvents::audioLibraryDidChange, &receiver, [this] { ++notices; });
    }
    void TearDown() override
    {
        QObject::disconnect(&VaultEvents::shared(), nullptr, &receiver, nullptr);
        container.reset();
        QDir(AppPaths::tmpDir()).removeRecursively();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    ModelContext& context() { return container->mainContext(); }
    const SymmetricKey& key() { return *currentVaultKey.load(); }
    QString storePath() const { return storeFolder.filePath(u"Vault.sqlite"_s); }
    void openStore() { container = makeVaultContainer(ModelConfiguration::atPath(storePath())); }

    void seal(const QString& path, const QByteArray& plain) { writeFile(path, encryptData(plain, key())); }
    QByteArray opened(const QString& path) { return AesGcm::open(makeSealedBox(readFile(path)), key()); }

    template<typename T> std::shared_ptr<T> store(std::shared_ptr<T> record, int n)
    {
        record->id = commitID(n);
        context().insert(record);
        context().save();
        return record;
    }

    // Password 1, photo 2 with its two files, recording "R-OLD" with its file, audio group "G-OLD".
    void fillVault()
    {
        openStore();
        store(std::make_shared<PassItem>(encryptString(u"Mail"_s), encryptString(u"Work"_s), encryptString(u"me"_s),
                                         encryptString(u"secret"_s), encryptString(QString())),
              1);
        store(std::make_shared<PhotoItem>(encryptString(u"Old"_s), u"OLD"_s, u"OLD"_s, 3, 4, 5), 2);
        ensurePhotoDirectory();
        seal(photoFileURL(u"OLD"_s, false), "old photo");
        seal(photoFileURL(u"OLD"_s, true), "old thumbnail");
        saveEncryptedJSONList(QList<AudioItem> { audio(u"R-OLD"_s, u"Old memo"_s) }, AudioLibrary::recordingsFile);
        seal(*AudioLibrary::fileURL(u"R-OLD"_s), "old sound");
        saveEncryptedJSONList(QList<AudioGroup> { audioGroup(u"G-OLD"_s) }, AudioLibrary::groupsFile);
    }

    void stageBlob(CT type, const QString& fileName, const QString& owner, const QByteArray& plain)
    {
        const QString url = staging.stagedURL(type, fileName);
        seal(url, plain);
        staged.blobs.append({ BackupManifest::entryName(type, fileName), type, fileName, owner, url });
    }

    // The archive holds the vault's password 1 and photo 2 and recording "R-OLD", and new ones:
    // password 3 in a new group 10, note 4, document 5, photo 6, live recording "R-NEW" and trashed
    // recording "T-NEW" (with a long title: its list is the largest file the commit writes), group
    // "G-NEW". Extra documents make the commit longer where a test wants that.
    void stageArchive(int extraDocuments = 0)
    {
        staging.remove();
        staging = BackupStaging::create();
        staged = StagedRestore();
        BackupManifest& m = staged.manifest;
        m.passwordGroups.append({ commitID(10), u"Travel"_s, Timestamp::fromReferenceSeconds(1), 4 });
        for (int n : { 1, 3 }) {
            BackupManifest::Password p;
            p.id = commitID(n);
            p.service = u"Mail"_s;
            p.nickname = u"Work"_s;
            p.username = u"me"_s;
            p.password = u"secret"_s;
            if (n == 3)
                p.groupID = commitID(10);
            m.passwords.append(p);
        }
        BackupManifest::Note note;
        note.id = commitID(4);
        note.info = u"Plans"_s;
        note.note = u"Body"_s;
        m.notes.append(note);
        QList<int> documents = { 5 };
        for (int extra = 0; extra < extraDocuments; ++extra)
            documents.append(100 + extra);
        for (int n : documents) {
            BackupManifest::Document d;
            d.id = commitID(n);
            d.kindRawValue = u"passport"_s;
            d.imageFileNames = { u"PAGE%1"_s.arg(n) };
            m.documents.append(d);
            stageBlob(CT::document, u"PAGE%1"_s.arg(n), ownerOf(n), "page " + QByteArray::number(n));
        }
        for (int n : { 2, 6 }) {
            const QString name = n == 2 ? u"OLD"_s : u"IMG6"_s;
            BackupManifest::Photo p;
            p.id = commitID(n);
            p.name = u"Photo"_s;
            p.imageFileName = name;
            p.thumbnailFileName = name;
            m.photos.append(p);
            stageBlob(CT::photo, name, ownerOf(n), "their photo " + name.toUtf8());
            stageBlob(CT::photoThumbnail, name, ownerOf(n), "their thumbnail " + name.toUtf8());
        }
        m.audioGroups = { audioGroup(u"G-OLD"_s), audioGroup(u"G-NEW"_s) };
        m.recordedAudio = { audio(u"R-OLD"_s, u"Their memo"_s), audio(u"R-NEW"_s, u"New memo"_s) };
        m.deletedRecordedAudio = { audio(u"T-NEW"_s, QString(20000, u't'), Timestamp::fromReferenceSeconds(50)) };
        stageBlob(CT::audio, u"R-NEW"_s, u"R-NEW"_s, "new sound");
        stageBlob(CT::audio, u"T-NEW"_s, u"T-NEW"_s, "trashed sound");
        staged.keyFingerprint = BackupService::stagingKeyFingerprint(key());
    }

    QObject receiver;
    int notices = 0;
    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container;
    BackupStaging staging;
    StagedRestore staged;
};

TEST_F(RestoreCommitTest, ACommitAddsWhatTheVaultLacksAndASecondOneAddsNothing)
{
    fillVault();
    stageArchive();
    std::vector<BackupProgress> reports;
    const RestoreCounts counts = BackupService::commit(staged, context(), std::nullopt,
                                                       [&](const BackupProgress& p) { reports.push_back(p); });

    // Password 3, note 4, document 5, photo 6 and the two recordings; password 1 and photo 2 were
    // here. Groups apart: password group 10 and audio group "G-NEW".
    EXPECT_EQ(counts, (RestoreCounts { 6, 2, 0, 2 }));
    // Counted as the check counts, recording "R-OLD" and audio group "G-OLD" are here too.
    EXPECT_EQ(BackupService::restoredItems(staged.manifest, counts), (BackupService::RestoredItems { 8, 4 }));
    ASSERT_EQ(reports.size(), staged.blobs.size());
    for (int i = 0; i < int(reports.size()); ++i)
        EXPECT_EQ(reports[i], (BackupProgress { BackupProgress::Phase::committing, i + 1, int(staged.blobs.size()) }));

    EXPECT_EQ(opened(documentImageURL(u"PAGE5"_s)), "page 5");
    EXPECT_EQ(opened(photoFileURL(u"IMG6"_s, false)), "their photo IMG6");
    EXPECT_EQ(opened(photoFileURL(u"IMG6"_s, true)), "their thumbnail IMG6");
    EXPECT_EQ(opened(*AudioLibrary::fileURL(u"T-NEW"_s)), "trashed sound");
    // The vault's own photo stays; its staged copy is left for the staging folder's removal.
    EXPECT_EQ(opened(photoFileURL(u"OLD"_s, false)), "old photo");
    for (const StagedBlob& blob : staged.blobs)
        EXPECT_EQ(exists(blob.stagedURL), blob.ownerID == ownerOf(2)) << blob.entryName.toStdString();

    const QList<AudioItem> recordings = BackupService::loadAudioList<AudioItem>(AudioLibrary::recordingsFile, key());
    EXPECT_EQ(audioText(recordings), QStringList({ u"R-OLD:Old memo"_s, u"R-NEW:New memo"_s }));
    EXPECT_EQ(BackupService::loadAudioList<AudioItem>(AudioLibrary::deletedRecordingsFile, key()).size(), 1);
    EXPECT_EQ(BackupService::loadAudioList<AudioGroup>(AudioLibrary::groupsFile, key()).size(), 2);
    EXPECT_FALSE(exists(EncryptedJSONList::path(AudioLibrary::othersFile)));
    EXPECT_EQ(notices, 1);

    // Saved: a store opened afresh holds the new records, password 3 in its group.
    {
        const auto reopened = makeVaultContainer(ModelConfiguration::atPath(storePath()));
        const auto passwords = reopened->mainContext().fetch<PassItem>();
        ASSERT_EQ(passwords.size(), 2u);
        ASSERT_TRUE(passwords[1]->group);
        EXPECT_EQ(passwords[1]->group->id, commitID(10));
        EXPECT_EQ(reopened->mainContext().fetch<Note>().size(), 1u);
        EXPECT_EQ(reopened->mainContext().fetch<DocumentItem>().size(), 1u);
        EXPECT_EQ(reopened->mainContext().fetch<PhotoItem>().size(), 2u);
    }

    // The same archive again, over the link: every record is here, no file moves, no list changes.
    const auto before = vaultFiles();
    stageArchive();
    reports.clear();
    EXPECT_EQ(BackupService::commit(staged, context(), u"Phone"_s), (RestoreCounts { 0, 6, 0 }));
    EXPECT_EQ(vaultFiles(), before);
    for (const StagedBlob& blob : staged.blobs)
        EXPECT_TRUE(exists(blob.stagedURL)) << blob.entryName.toStdString();
    EXPECT_EQ(notices, 1);
}

// A recording made and a title changed between staging and the commit survive it: the commit
// merges the archive into the lists as they are then, not as staging read them.
TEST_F(RestoreCommitTest, ListChangesMadeAfterStagingAreKept)
{
    fillVault();
    stageArchive();
    const auto lists = BackupService::stageAudioMetadata(staged.manifest, staging, key());
    staged.audioMetadata = lists.audioMetadata;
    staged.audioAdditionCount = lists.audioAdditionCount;

    saveEncryptedJSONList(QList<AudioItem> { audio(u"R-OLD"_s, u"Renamed"_s), audio(u"R-MINE"_s, u"Mine"_s) },
                          AudioLibrary::recordingsFile);
    seal(*AudioLibrary::fileURL(u"R-MINE"_s), "my sound");
    BackupService::commit(staged, context(), std::nullopt, {});

    EXPECT_EQ(audioText(BackupService::loadAudioList<AudioItem>(AudioLibrary::recordingsFile, key())),
              QStringList({ u"R-OLD:Renamed"_s, u"R-MINE:Mine"_s, u"R-NEW:New memo"_s }));
}

TEST_F(RestoreCommitTest, ALockedVaultAnotherKeyOrADamagedListIsRefusedBeforeAnyChange)
{
    fillVault();
    stageArchive();
    const auto before = vaultFiles();
    const auto rows = StoreSnapshot::rows(*container);
    const auto expectRefused = [&](BackupServiceError::Code code) {
        EXPECT_TRUE(
            throwsCase<BackupServiceError>([&] { BackupService::commit(staged, context(), std::nullopt, {}); }, code));
    };

    staged.keyFingerprint = BackupService::stagingKeyFingerprint(SymmetricKey::random());
    expectRefused(BackupServiceError::restoreKeyChanged);
    staged.keyFingerprint = BackupService::stagingKeyFingerprint(key());

    const SymmetricKey vaultKey = key();
    currentVaultKey.clear();
    expectRefused(BackupServiceError::vaultLocked);
    currentVaultKey.store(vaultKey);

    // The one list the scan of existing files does not read: the commit stops before replacing it.
    const QByteArray damaged = "not sealed at all, far too long to be nothing";
    writeFile(EncryptedJSONList::path(AudioLibrary::groupsFile), damaged);
    auto expectedFiles = before;
    expectedFiles[AudioLibrary::groupsFile] = damaged;
    expectRefused(BackupServiceError::unreadableAudioMetadata);

    EXPECT_EQ(vaultFiles(), expectedFiles);
    EXPECT_EQ(StoreSnapshot::rows(*container), rows);
    EXPECT_EQ(notices, 0);
}

// Whatever step fails, the vault's files, lists and store are as they were, byte for byte.
TEST_F(RestoreCommitTest, AFailureAtAnyStepLeavesTheVaultAsItWas)
{
    struct Case
    {
        const char* name;
        std::function<void()> inject;
        const char* domain;
        // Of the error's domain; -1 for any.
        int code;
        // Caps the size of files written during the commit.
        std::optional<rlim_t> fileSizeLimit;
    };
    const Case cases[] = {
        { "a file of the same name in the vault",
          [&] { writeFile(photoFileURL(u"IMG6"_s, true), "someone else's thumbnail"); }, "BackupServiceError",
          BackupServiceError::destinationFileExists, std::nullopt },
        { "a move that fails", [&] { QFile::remove(staged.blobs.last().stagedURL); }, "SystemError", -1, std::nullopt },
        // Text with no UTF-8 form cannot be sealed.
        { "a record that cannot be inserted", [&] { staged.manifest.passwords[1].service = QString(QChar(0xD800)); },
          "CryptoError", CryptoError::encodingFailed, std::nullopt },
        // The group and recording lists are written; the trash list, far longer, is not.
        { "a list that cannot be written", [] {}, "SystemError", -1, 8192 },
        { "a save that fails", [&] { StoreSnapshot::failWritesTo(*container, "PassItem"); }, "StoreError",
          StoreError::saveFailed, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container.reset();
        QDir(AppPaths::vaultDir()).removeRecursively();
        QFile::remove(storePath());
        fillVault();
        stageArchive();
        c.inject();
        const auto before = vaultFiles();
        const auto rows = StoreSnapshot::rows(*container);

        try {
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit.emplace(*c.fileSizeLimit);
            BackupService::commit(staged, context(), std::nullopt, {});
            ADD_FAILURE() << "the commit succeeded";
        } catch (const Error& e) {
            EXPECT_STREQ(e.domain(), c.domain) << e.what();
            if (c.code >= 0) {
                EXPECT_EQ(e.code(), c.code);
            }
            if (const auto* taken = dynamic_cast<const BackupServiceError*>(&e)) {
                EXPECT_EQ(taken->payload(), u"IMG6.thmbenc"_s);
            }
        }
        EXPECT_EQ(vaultFiles(), before);
        EXPECT_EQ(StoreSnapshot::rows(*container), rows);
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(notices, 0);
    }
}

// A process killed in the middle of a commit, at moments drawn from a seeded generator across the
// commit's length, loses nothing the vault held: every record, file and list entry of before is
// still there and opens. What the commit had added by then may stay.
TEST_F(RestoreCommitTest, ACommitKilledAtAnyMomentLosesNothingTheVaultHeld)
{
    std::mt19937 random(20261217);
    std::chrono::microseconds length {};
    const int runs = 25;
    for (int run = 0; run <= runs; ++run) {
        SCOPED_TRACE(run);
        container.reset();
        QDir(AppPaths::vaultDir()).removeRecursively();
        QFile::remove(storePath());
        fillVault();
        stageArchive(30);
        container.reset();
        const auto before = vaultFiles();

        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto own = makeVaultContainer(ModelConfiguration::atPath(storePath()));
            const char go = 'g';
            if (::write(ready[1], &go, 1) != 1)
                ::_exit(3);
            try {
                BackupService::commit(staged, own->mainContext(), std::nullopt, {});
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        ASSERT_EQ(::read(ready[0], &go, 1), 1);
        ::close(ready[0]);
        const auto started = std::chrono::steady_clock::now();
        // The first run measures the commit's length; the others are killed somewhere within it.
        if (run > 0) {
            std::uniform_int_distribution<long> moment(0, length.count());
            ::usleep(static_cast<useconds_t>(moment(random)));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (run == 0) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the commit failed";
            length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        }

        const auto after = vaultFiles();
        for (auto file = before.cbegin(); file != before.cend(); ++file) {
            if (file.key().endsWith(u".json"_s))
                continue;
            EXPECT_EQ(after.value(file.key()), file.value()) << file.key().toStdString();
        }
        QSet<QString> recordings;
        for (const QString& list : { AudioLibrary::recordingsFile, AudioLibrary::deletedRecordingsFile })
            for (const auto& item : BackupService::loadAudioList<AudioItem>(list, key()))
                recordings.insert(item.id);
        EXPECT_TRUE(recordings.contains(u"R-OLD"_s));
        const auto groups = BackupService::loadAudioList<AudioGroup>(AudioLibrary::groupsFile, key());
        EXPECT_TRUE(groups.contains(audioGroup(u"G-OLD"_s)));
        openStore();
        const auto passwords = context().fetch<PassItem>();
        const auto photos = context().fetch<PhotoItem>();
        ASSERT_FALSE(passwords.empty());
        EXPECT_EQ(passwords[0]->id, commitID(1));
        EXPECT_EQ(SealedText::open(passwords[0]->encryptedPassword), u"secret"_s);
        ASSERT_FALSE(photos.empty());
        EXPECT_EQ(photos[0]->id, commitID(2));
    }
}

// Archives shaped by hand, written by the independent archive peer, staged and committed as a
// restore does. The vault also holds document 7 with its page "PAGE7".
class HostileRestoreTest : public RestoreCommitTest
{
protected:
    void SetUp() override
    {
        RestoreCommitTest::SetUp();
        fillVault();
        auto document = std::make_shared<DocumentItem>(u"passport"_s, encryptString(u"Mine"_s), encryptString(u"1"_s),
                                                       encryptString(u"2030-01-01"_s), u"PAGE7"_s);
        document->imageFileNames = { u"PAGE7"_s };
        store(document, 7);
        seal(documentImageURL(u"PAGE7"_s), "my page");
    }

    QString archivePath() const { return storeFolder.filePath(u"hostile.moravelle"_s); }

    // Writes the archive of `lists` and its files, each (entry name, content type, owner, bytes)
    // with its inventory row, checks it and restores it; the check's outcome, then the restore's.
    std::pair<QString, QString> restore(QJsonObject lists,
                                        const QList<std::tuple<QString, QString, QString, QByteArray>>& files)
    {
        QJsonArray inventory;
        QList<std::pair<QString, QByteArray>> entries { { u"manifest.json"_s, {} } };
        for (const auto& [name, type, owner, content] : files) {
            inventory.append(PhoneArchive::inventoryRow(name, type, owner, content));
            entries.append({ name, content });
        }
        lists.insert(u"inventory"_s, inventory);
        entries[0].second = PhoneArchive::manifest(lists);
        EXPECT_TRUE(PhoneArchive::writeEntries(archivePath(), u"recovery-Passw0rd"_s, entries, 10000));

        staging.remove();
        staging = BackupStaging::create();
        const QString checked
            = backupOutcome([&] { BackupService::checkArchive(archivePath(), u"recovery-Passw0rd"_s, {}); });
        const QString restored = backupOutcome([&] {
            const StagedRestore restore
                = BackupService::stageArchive(archivePath(), u"recovery-Passw0rd"_s, key(), staging, {});
            BackupService::commit(restore, context(), std::nullopt, {});
        });
        return { checked, restored };
    }

    static QJsonObject document(const QString& id, const QStringList& pages)
    {
        return { { u"id"_s, id },
                 { u"kindRawValue"_s, u"passport"_s },
                 { u"name"_s, u"Theirs"_s },
                 { u"idNumber"_s, u"X"_s },
                 { u"expiryDate"_s, u"2031-01-01"_s },
                 { u"imageFileNames"_s, QJsonArray::fromStringList(pages) },
                 { u"createdAt"_s, 700000000.5 },
                 { u"order"_s, 0 } };
    }
    static QJsonObject photo(const QString& id, const QString& file)
    {
        return { { u"id"_s, id },
                 { u"name"_s, u"Theirs"_s },
                 { u"imageFileName"_s, file },
                 { u"thumbnailFileName"_s, file },
                 { u"byteCount"_s, 1 },
                 { u"pixelWidth"_s, 1 },
                 { u"pixelHeight"_s, 1 },
                 { u"createdAt"_s, 700000000.5 },
                 { u"order"_s, 0 } };
    }
};

// An id names a record within its kind only: a document that shares its id with a photo, or a
// recording that shares one with a document, is no record the vault already has.
TEST_F(HostileRestoreTest, AnIDIsKnownOnlyWithinItsKind)
{
    // A document under the photo's id naming the page of document 7: it would take that page over.
    const auto before = vaultFiles();
    const auto rows = StoreSnapshot::rows(*container);
    const auto [checked, restored]
        = restore({ { u"documents"_s, QJsonArray { document(ownerOf(2), { u"PAGE7"_s }) } } },
                  { { u"document/PAGE7"_s, u"document"_s, ownerOf(2), "their page" } });
    EXPECT_EQ(checked, u"ok"_s);
    EXPECT_EQ(restored, u"BackupServiceError %1 PAGE7.imgenc"_s.arg(BackupServiceError::destinationFileExists));
    EXPECT_EQ(vaultFiles(), before);
    EXPECT_EQ(StoreSnapshot::rows(*container), rows);
    EXPECT_EQ(opened(documentImageURL(u"PAGE7"_s)), "my page");

    // A recording under document 7's id: added with its own file, the document left as it was.
    const auto [checkedAudio, restoredAudio]
        = restore({ { u"recordedAudio"_s,
                      QJsonArray { QJsonObject {
                          { u"id"_s, ownerOf(7) }, { u"title"_s, u"Theirs"_s }, { u"duration"_s, 1.5 } } } } },
                  { { u"audio/"_s + ownerOf(7), u"audio"_s, ownerOf(7), "their sound" } });
    EXPECT_EQ(checkedAudio, u"ok"_s);
    EXPECT_EQ(restoredAudio, u"ok"_s);
    EXPECT_EQ(audioText(BackupService::loadAudioList<AudioItem>(AudioLibrary::recordingsFile, key())),
              QStringList({ u"R-OLD:Old memo"_s, ownerOf(7) + u":Theirs"_s }));
    EXPECT_EQ(opened(*AudioLibrary::fileURL(ownerOf(7))), "their sound");
    EXPECT_EQ(opened(documentImageURL(u"PAGE7"_s)), "my page");
    EXPECT_EQ(StoreSnapshot::rows(*container), rows);
}

// A document or photo the archive names twice is refused before any of its files moves: the
// second one's files would be left in the vault without a record.
TEST_F(HostileRestoreTest, ARecordWithFilesNamedTwiceIsRefusedBeforeAnythingMoves)
{
    const QString twice = ownerOf(20);
    const struct
    {
        const char* what;
        QJsonObject lists;
        QList<std::tuple<QString, QString, QString, QByteArray>> files;
    } cases[] = {
        { "a document",
          { { u"documents"_s, QJsonArray { document(twice, { u"PAGE-A"_s }), document(twice, { u"PAGE-B"_s }) } } },
          { { u"document/PAGE-A"_s, u"document"_s, twice, "a" },
            { u"document/PAGE-B"_s, u"document"_s, twice, "b" } } },
        { "a photo",
          { { u"photos"_s, QJsonArray { photo(twice, u"IMG-A"_s), photo(twice, u"IMG-B"_s) } } },
          { { u"photo/IMG-A"_s, u"photo"_s, twice, "a" },
            { u"thumbnail/IMG-A"_s, u"photoThumbnail"_s, twice, "a" },
            { u"photo/IMG-B"_s, u"photo"_s, twice, "b" },
            { u"thumbnail/IMG-B"_s, u"photoThumbnail"_s, twice, "b" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = vaultFiles();
        const auto rows = StoreSnapshot::rows(*container);
        const QString refused = u"BackupServiceError %1 %2"_s.arg(BackupServiceError::duplicateEntry).arg(twice);
        EXPECT_EQ(restore(c.lists, c.files), std::pair(refused, refused));
        EXPECT_EQ(vaultFiles(), before);
        EXPECT_EQ(StoreSnapshot::rows(*container), rows);
    }
}

TEST(NoReplaceMoveTest, AMoveNeverReplacesWhatIsThere)
{
    QTemporaryDir folder;
    const QString from = folder.filePath(u"from"_s);
    const QString to = folder.filePath(u"to"_s);
    for (const auto move : { &NoReplaceMove::rename, &NoReplaceMove::linkThenUnlink }) {
        writeFile(from, "staged");
        writeFile(to, "the vault's own");
        errno = 0;
        EXPECT_FALSE(move(from, to));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(readFile(to), "the vault's own");
        EXPECT_EQ(readFile(from), "staged");

        QFile::remove(to);
        EXPECT_TRUE(move(from, to));
        EXPECT_EQ(readFile(to), "staged");
        EXPECT_FALSE(exists(from));
        QFile::remove(to);
    }
}

} // namespace restore_commit_test
