/*
 * Runs backup exports against a vault folder and a store made for each test, then examines the
 * archive, the progress reports or the error that comes out. The fixture writes records and files
 * sealed under the current vault key, runExport starts an export and waits for its outcome, and
 * readArchive opens the result with the password alone. Where something has to happen between two
 * stages, a test acts from the progress callback or calls the stages of BackupService itself. The
 * vault key, the temporary folder and the operation gate are shared by the whole process, so each
 * test depends on the one before it having left them free.
 */
#include "common/Clock.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupOperationGate.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "support/AudioTestSupport.h"
#include "support/Completion.h"
#include "support/ErrorMatchers.h"
#include "support/FileSizeLimit.h"
#include "support/ProgressReports.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace backup_export_test {

using namespace Qt::StringLiterals;

const QString password = u"recovery-Passw0rd"_s;

struct Read
{
    QString name;
    QByteArray data;
};

// The preamble is read first because it holds the salt and the iteration count; without them the
// password does not give the key that opens the entries. Entries are kept in the order they are
// read, and the tests compare by that order.
std::vector<Read> readArchive(const QString& path, const QString& withPassword = password)
{
    const auto preamble = BackupArchive::readPreamble(path);
    const SymmetricKey key = BackupCrypto::deriveKey(withPassword, preamble.header.salt,
                                                     static_cast<quint32>(preamble.header.kdfIterations));
    std::vector<Read> entries;
    BackupArchive::read(path, key, [&](const QString& name, const QByteArray& data) {
        entries.push_back({ name, data });
    });
    return entries;
}

QStringList archivesInTmp()
{
    // Hidden files are listed too, so a partial archive under this prefix cannot go unnoticed
    // because of its attributes.
    return QDir(AppPaths::tmpDir()).entryList({ u"Moravelle-Backup-*"_s }, QDir::Files | QDir::Hidden);
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

class BackupExportTest : public AudioTestSupport::VaultFolderTest
{
protected:
    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        // Emptied before the test as well as after it, since a file left by an interrupted run
        // would be counted by archivesInTmp.
        QDir(AppPaths::tmpDir()).removeRecursively();
        ensurePhotoDirectory();
    }
    void TearDown() override
    {
        QDir(AppPaths::tmpDir()).removeRecursively();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    ModelContext& context() { return container->mainContext(); }

    // Saves at once, so the record is in the store and not only in the context when an export
    // reads the vault.
    template<typename T> std::shared_ptr<T> insert(std::shared_ptr<T> record)
    {
        context().insert(record);
        context().save();
        return record;
    }

    // Needs an unlocked vault: the current key is dereferenced without a check, so call this
    // before a test clears the key.
    void writeSealed(const QString& path, const QByteArray& plain)
    {
        writeFile(path, encryptData(plain, *currentVaultKey.load()));
    }

    // A photo with its two files, a document page and a recording: four vault files.
    std::shared_ptr<PhotoItem> fillVault()
    {
        // The names given to the records, IMG, PAGE and R1, are the ones the paths below are built
        // from. Change one on one side only and the record would point at a file that is not
        // there.
        auto photo = insert(std::make_shared<PhotoItem>(encryptString(u"Wave"_s), u"IMG"_s, u"IMG"_s, 3, 4, 5));
        // The size matters to the full-disk test: 300,000 bytes cannot fit under its limit of
        // 65,536, so the export is bound to fail while writing.
        writeSealed(photoFileURL(u"IMG"_s, false), QByteArray(300000, 'p'));
        writeSealed(photoFileURL(u"IMG"_s, true), "thumbnail");
        insert(std::make_shared<DocumentItem>(u"passport"_s, encryptString(u"P"_s), encryptString(u"X1"_s),
                                              encryptString(u"2030-01-31"_s), u"PAGE"_s));
        // An empty page: the least a file entry can hold.
        writeSealed(documentImageURL(u"PAGE"_s), QByteArray());
        saveEncryptedJSONList(QList<AudioItem> { { u"R1"_s, u"Memo"_s, 2.5, std::nullopt, std::nullopt } },
                              AudioLibrary::recordingsFile);
        writeSealed(*AudioLibrary::fileURL(u"R1"_s), "sound");
        return photo;
    }

    // Once an export has ended, one of the two is set: the result on success, the error on
    // failure.
    struct Export
    {
        std::optional<BackupService::ExportResult> result;
        std::exception_ptr error;
    };
    // Errors take two ways out. What goes wrong in the running export arrives through the outcome
    // and lands in error; a refusal at the start is thrown by exportArchive and leaves this method
    // as an exception. The afterStart hook runs once the export has started and before this thread
    // waits for it, which is the place to lock the vault or try a second export.
    Export runExport(const BackupProgressCallback& progress = {}, const std::function<void()>& afterStart = {})
    {
        Export out;
        const QFuture<void> done = BackupService::exportArchive(
            password, context(), progress, [&](WorkerOutcome<BackupService::ExportResult> outcome) {
                if (outcome.failed())
                    out.error = outcome.error();
                else
                    out.result = outcome.value();
            });
        if (afterStart)
            afterStart();
        // The callback writes to the local variable out by reference, so this method must not
        // return before the export has finished.
        waitForFinished(done);
        return out;
    }

    // Declared before the container, which keeps its store in this folder. Members are destroyed
    // in reverse order, so the store is closed before its folder is deleted.
    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(u"Vault.sqlite"_s)));
};

TEST_F(BackupExportTest, ALockedOrEmptyVaultIsRefusedBeforeAnyFileExists)
{
    const Export empty = runExport();
    ASSERT_TRUE(empty.error) << "an empty vault was backed up";
    EXPECT_TRUE(throwsCase<BackupServiceError>([&] { std::rethrow_exception(empty.error); },
                                               BackupServiceError::nothingToBackUp));
    // The empty vault was reported through the outcome; a locked one is refused by the call
    // itself, so here the exception has to come out of runExport.
    currentVaultKey.clear();
    EXPECT_TRUE(throwsCase<BackupServiceError>([&] { runExport(); }, BackupServiceError::vaultLocked));
    EXPECT_TRUE(archivesInTmp().isEmpty());
}

// The least vault there is; the export also keeps going when the vault locks meanwhile, and lets go
// of its key when it ends.
TEST_F(BackupExportTest, OneEmptyGroupExportsAsTheManifestAlone)
{
    insert(std::make_shared<PassGroup>(encryptString(u"Work"_s)));
    // A weak pointer watches the key without keeping it alive. It expires only when the last owner
    // lets go, so a copy still held by the export would show.
    const std::weak_ptr<const SymmetricKey> key = currentVaultKey.load();
    ProgressReports reports;
    // The vault is locked right after the start, so the export has to finish with the key it took
    // then.
    const Export e = runExport(reports.callback(), [] { currentVaultKey.clear(); });
    ASSERT_TRUE(e.result) << "the export failed";
    EXPECT_TRUE(key.expired()) << "the export still holds the vault key";
    EXPECT_EQ(e.result->itemCount, 1);
    EXPECT_EQ(e.result->blobCount, 0);
    // Progress counts vault files, not records, so a vault without files reports nothing.
    EXPECT_TRUE(reports.list.empty());

    const QFileInfo file(e.result->url);
    EXPECT_EQ(file.absolutePath(), AppPaths::tmpDir());
    EXPECT_TRUE(file.fileName().startsWith(u"Moravelle-Backup-"_s));
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(e.result->url).constData(), &status), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(e.result->offeredName, BackupService::offeredArchiveName(Clock::now()));

    const auto header = BackupArchive::readPreamble(e.result->url).header;
    EXPECT_EQ(header.formatVersion, 2);
    EXPECT_EQ(header.kdfIterations, 210000);
    EXPECT_EQ(header.salt.size(), 32);
    // The manifest counts as an entry, so the number is always one more than the number of vault
    // files.
    EXPECT_EQ(header.entryCount, 1);
    EXPECT_EQ(header.appVersion, BackupService::appVersionString());
    const auto entries = readArchive(e.result->url);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"manifest.json"_s);
    const BackupManifest m = BackupManifest::fromJson(entries[0].data);
    EXPECT_TRUE(m.inventory.isEmpty());
    EXPECT_EQ(m.passwordGroups.at(0).name, u"Work"_s);
}

// Every vault file once in the archive, in order, as the inventory says; and a reader written apart
// from ours reads the same entries.
TEST_F(BackupExportTest, AnExportHoldsEveryFileAndTheIndependentReaderAgrees)
{
    fillVault();
    ProgressReports reports;
    const Export e = runExport(reports.callback());
    ASSERT_TRUE(e.result) << "the export failed";
    // Three records but four files, because the photo brings its full image and its thumbnail.
    EXPECT_EQ(e.result->itemCount, 3);
    EXPECT_EQ(e.result->blobCount, 4);

    // Each phase counts the four files from 1 to 4, which makes twelve reports. The manifest is
    // not counted, and the phases must not overlap.
    std::vector<BackupProgress> expected;
    for (const auto phase :
         { BackupProgress::Phase::inspecting, BackupProgress::Phase::encrypting, BackupProgress::Phase::verifying })
        for (int k = 1; k <= 4; ++k)
            expected.push_back({ phase, k, 4 });
    EXPECT_EQ(reports.list, expected);

    EXPECT_EQ(BackupArchive::readPreamble(e.result->url).header.entryCount, 5);
    const auto entries = readArchive(e.result->url);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, u"manifest.json"_s);
    const BackupManifest m = BackupManifest::fromJson(entries[0].data);
    // The order of the inventory, which is not the order in which fillVault wrote the files. The
    // manifest is entry 0, so file i of the inventory is entry i + 1 of the archive.
    const QStringList names { u"document/PAGE"_s, u"photo/IMG"_s, u"thumbnail/IMG"_s, u"audio/R1"_s };
    const QByteArray contents[] = { QByteArray(), QByteArray(300000, 'p'), "thumbnail", "sound" };
    ASSERT_EQ(m.inventory.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(m.inventory[i].name, names[i]);
        EXPECT_EQ(entries[i + 1].name, names[i]);
        EXPECT_TRUE(entries[i + 1].data == contents[i]);
        EXPECT_EQ(m.inventory[i].byteCount, contents[i].size());
        EXPECT_EQ(m.inventory[i].sha256, sha256(contents[i]));
    }

    // The peer takes its password from a file, never from its command line.
    QTemporaryDir peerDir;
    const QString passwordFile = peerDir.filePath(u"password"_s);
    writeFile(passwordFile, password.toUtf8());
    QProcess peer;
    peer.start(QStandardPaths::findExecutable(u"python3"_s),
               { QStringLiteral(MORAVELLE_BACKUP_PEER), u"read"_s, e.result->url, u"--password-file"_s, passwordFile });
    // Waits without a time limit. The exit code is checked before the output is parsed, so a
    // failing peer shows its own message instead of an empty list.
    ASSERT_TRUE(peer.waitForFinished(-1));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().constData();
    const QJsonArray read = QJsonDocument::fromJson(peer.readAllStandardOutput())[u"entries"_s].toArray();
    ASSERT_EQ(read.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject entry = read[i].toObject();
        EXPECT_EQ(entry[u"name"_s].toString(), entries[i].name);
        EXPECT_EQ(entry[u"size"_s].toInteger(), entries[i].data.size());
        // toHex gives lowercase digits, so the peer has to print its digests in lowercase as well.
        EXPECT_EQ(entry[u"sha256"_s].toString().toLatin1(), sha256(entries[i].data).toHex());
    }
    QFile::remove(e.result->url);
}

// A photo file replaced once the inventory is taken, by one of the same length and by a longer one.
TEST_F(BackupExportTest, AFileChangedBetweenTheReadingsStopsTheExportAndLeavesNoFile)
{
    const auto photo = fillVault();
    // The stages are called one by one here, because the manifest has to be taken before the file
    // changes and then stay the same for both rounds.
    BackupManifest manifest = BackupService::makeManifest(context().storeFile(), *currentVaultKey.load());
    const auto sources = BackupService::blobSources(manifest);
    // The error is expected to name the record as a user would know it, by its kind and creation
    // date, and not the file.
    const QString description = BackupService::recordDescription(u"Photo"_s, photo->createdAt);
    // The first replacement has the right length, so only the digest can give it away; the second
    // is one byte longer.
    for (const QByteArray& replacement : { QByteArray(300000, 'q'), QByteArray(300001, 'p') }) {
        SCOPED_TRACE(replacement.size());
        const QString path = BackupService::temporaryArchiveURL();
        // Acts on the last report of the inspecting phase: all files have been found as the
        // manifest says, and none has been encrypted yet. A change any earlier would be met by the
        // inspection and not by the second reading.
        const auto replace = [&](const BackupProgress& p) {
            if (p.phase == BackupProgress::Phase::inspecting && p.completed == p.total)
                writeSealed(photoFileURL(u"IMG"_s, false), replacement);
        };
        try {
            BackupService::writeVerifiedArchive(manifest, sources, *currentVaultKey.load(), password, path, u"test"_s,
                                                replace);
            ADD_FAILURE() << "a changed file was backed up";
        } catch (const BackupServiceError& error) {
            EXPECT_EQ(error.code(), BackupServiceError::sourceChangedDuringBackup);
            EXPECT_EQ(error.payload(), description);
        }
        EXPECT_FALSE(exists(path));
        // Puts the original content back, since the next round uses the same manifest and has to
        // pass the inspection before its own replacement.
        writeSealed(photoFileURL(u"IMG"_s, false), QByteArray(300000, 'p'));
    }
}

TEST_F(BackupExportTest, DamageFoundByTheReadBackFailsTheExportAndRemovesTheFile)
{
    fillVault();
    QString path;
    // The condition holds for one report only, the first of the verifying phase, so the byte is
    // flipped once and not flipped back by a later report.
    const auto damage = [&](const BackupProgress& p) {
        // The first file entry checked out; the last one, still to be read, loses a byte.
        if (p.phase != BackupProgress::Phase::verifying || p.completed != 1)
            return;
        path = archivesInTmp().value(0);
        QFile file(AppPaths::tmpDir() + u'/' + path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() - 20));
        // Reading moves the position on by one, hence the second seek before writing. Flipping a
        // bit of the byte found there is sure to change it, where a fixed value might equal what
        // was there. The file is closed at the end of the lambda, which brings the change to the
        // disk.
        char byte = 0;
        file.getChar(&byte);
        file.seek(file.size() - 20);
        file.putChar(static_cast<char>(byte ^ 1));
    };
    const Export e = runExport(damage);
    EXPECT_FALSE(e.result);
    // Shows that the damage was really done; without it, an export that failed earlier for another
    // reason could pass for this one.
    EXPECT_FALSE(path.isEmpty());
    // The password opened the entries before it: damage, not a wrong password.
    EXPECT_TRUE(
        throwsCase<BackupArchiveError>([&] { std::rethrow_exception(e.error); }, BackupArchiveError::corruptArchive));
    EXPECT_TRUE(archivesInTmp().isEmpty());
}

// As a full disk would: the write fails, the reason is said, and the partial file goes.
TEST_F(BackupExportTest, AFullDiskFailsTheExportClearlyAndLeavesNoFile)
{
    fillVault();
    const std::weak_ptr<const SymmetricKey> key = currentVaultKey.load();
    Export e;
    {
        // The limit applies only within this block, so the checks that follow, and later tests,
        // write without it. It ends a write with EFBIG where a full disk would give another error
        // number, but the path through the export is the same: a write that fails partway.
        FileSizeLimit limit(64 * 1024);
        e = runExport({}, [] { currentVaultKey.clear(); });
    }
    EXPECT_FALSE(e.result);
    try {
        std::rethrow_exception(e.error);
    } catch (const SystemError& error) {
        EXPECT_EQ(error.errorNumber(), EFBIG);
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromLocal8Bit(std::strerror(EFBIG))));
    } catch (const std::exception& other) {
        // Catches other errors here so that the checks below, for the leftover file and the key,
        // still run.
        ADD_FAILURE() << other.what();
    }
    EXPECT_TRUE(archivesInTmp().isEmpty());
    EXPECT_TRUE(key.expired()) << "a failed export still holds the vault key";
}

// The read-back against archives that differ from what was meant to be written.
TEST_F(BackupExportTest, TheReadBackRefusesEveryMismatch)
{
    // The read-back compares the manifest byte for byte with what it is given and takes the
    // inventory separately, so this short text will do although it is no complete manifest.
    const QByteArray manifest = "{\"m\":1}";
    const QList<BackupManifest::InventoryEntry> inventory {
        { u"photo/A"_s, 1, sha256("a"), BackupManifest::ContentType::photo, u"O"_s },
    };
    using Entries = std::vector<std::pair<QString, QByteArray>>;
    // Each archive is whole and sealed under the right password, so only the comparison can refuse
    // it. The first case has three entries where the manifest and one file make two. The others
    // have the right number, so that they get past the count and fail on the check they are meant
    // for: the wrong file name comes with the right byte, and the wrong byte comes under the right
    // name with the right length.
    const struct
    {
        const char* what;
        Entries entries;
        BackupServiceError::Code code;
        QString payload;
    } cases[] = {
        { "one entry more",
          { { u"manifest.json"_s, manifest }, { u"photo/A"_s, "a" }, { u"photo/B"_s, "b" } },
          BackupServiceError::verificationFailed,
          BackupServiceError::entryCountMismatchReason() },
        { "another manifest",
          { { u"manifest.json"_s, "{\"m\":2}" }, { u"photo/A"_s, "a" } },
          BackupServiceError::contentMismatch,
          u"manifest.json"_s },
        { "the manifest twice",
          { { u"manifest.json"_s, manifest }, { u"manifest.json"_s, manifest } },
          BackupServiceError::duplicateEntry,
          u"manifest.json"_s },
        { "a file not in the inventory",
          { { u"manifest.json"_s, manifest }, { u"photo/B"_s, "a" } },
          BackupServiceError::unexpectedEntry,
          u"photo/B"_s },
        { "a file with other bytes",
          { { u"manifest.json"_s, manifest }, { u"photo/A"_s, "b" } },
          BackupServiceError::contentMismatch,
          u"photo/A"_s },
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(u"archive"_s);
        BackupArchive::Header header;
        header.appVersion = u"test"_s;
        // The lowest count allowed keeps the derivation short, as it runs for writing and again
        // for checking in every case. The header must carry the same count and salt as the key
        // below, because the read-back derives its key from the header.
        header.kdfIterations = BackupArchive::minIterations;
        header.salt = BackupCrypto::randomBytes();
        // Has to agree with the list, since the function given to write is asked for entries by
        // index.
        header.entryCount = static_cast<qint64>(c.entries.size());
        BackupArchive::write(
            path, header, BackupCrypto::deriveKey(password, header.salt, BackupArchive::minIterations), [&](qint64 i) {
                return BackupArchive::Entry { c.entries[i].first, BackupArchive::bytesSource(c.entries[i].second) };
            });
        try {
            BackupService::verifyArchive(path, password, manifest, inventory, {});
            ADD_FAILURE() << "verified";
        } catch (const BackupServiceError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.payload(), c.payload);
        }
    }
}

// An export holds the one backup operation's gate until its result is handed over.
TEST_F(BackupExportTest, ASecondExportIsRefusedWhileOneRuns)
{
    fillVault();
    // The hook runs before this thread waits for the first export, so the gate is still held when
    // the second one starts. The refusal must not disturb the first, whose result is checked next.
    const Export first = runExport({}, [&] {
        EXPECT_TRUE(throwsCase<BackupServiceError>([&] { runExport(); }, BackupServiceError::operationInProgress));
    });
    ASSERT_TRUE(first.result);
    QFile::remove(first.result->url);
    EXPECT_FALSE(BackupOperationGate::isHeld());
    // Exporting once more shows that the gate was given back by the finished export and not kept
    // by the refused one.
    const Export again = runExport();
    ASSERT_TRUE(again.result);
    QFile::remove(again.result->url);
}

// Each export its own file; the name offered for saving carries the date in UTC, which near local
// midnight away from UTC is not the local date.
TEST_F(BackupExportTest, EachExportHasItsOwnFileAndOffersTheUTCDate)
{
    const QString first = BackupService::temporaryArchiveURL();
    const QString second = BackupService::temporaryArchiveURL();
    EXPECT_NE(first, second);
    // Nothing has been written yet, so asking for a name already creates the file. That reserves
    // it, and two exports cannot be given the same one.
    EXPECT_EQ(archivesInTmp().size(), 2);

    // A variable that was not set comes back as a null array, which the guard below tells apart
    // from an empty one so that it can unset TZ again.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "EST5");
    tzset();
    // A guard, because a failing ASSERT returns from the test early and would otherwise leave the
    // whole process in the wrong zone.
    const auto restore = qScopeGuard([&] {
        previous.isNull() ? qunsetenv("TZ") : qputenv("TZ", previous);
        tzset();
    });
    // EST5 is five hours behind UTC: 04:30 on 7 March is 23:30 on 6 March there, so a name made
    // from the local date would end in 06. The check that follows makes sure the zone change took
    // effect, without which the test would prove nothing.
    const Timestamp lateEvening = Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 7), QTime(4, 30), QTimeZone::utc()));
    ASSERT_EQ(lateEvening.toDateTime().toLocalTime().date(), QDate(2025, 3, 6)) << "the local zone did not take";
    EXPECT_EQ(BackupService::offeredArchiveName(lateEvening), u"Moravelle-Backup-2025-03-07.moravelle"_s);
}

TEST_F(BackupExportTest, TheLaunchSweepRemovesWhatDeadExportsAndRestoresLeftAndNothingElse)
{
    const QString tmp = AppPaths::tmpDir();
    const auto write = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write("sealed");
    };
    // Comes first because it also brings the temporary folder into being, which SetUp had removed.
    const QString archive = BackupService::temporaryArchiveURL();
    write(archive);
    // The phone's archive, as a push that the program did not live through left it.
    write(tmp + u"/Moravelle-Link-2E0C5B7A-1D4F-4C3B-9A8E-7F6D5C4B3A21.moravelle"_s);
    const QString staging = tmp + u"/Moravelle-Restore-5b0c7e1e-3f7d-4a43-9a3e-2f1d1c0b9a88"_s;
    // The staging folder is given a subfolder with a file in it, so removing it takes more than
    // deleting an empty folder.
    ASSERT_TRUE(QDir().mkpath(staging + u"/photos"_s));
    write(staging + u"/photos/a.photoenc"_s);

    // What the sweep must leave: other entries of the folder, and whatever a link of a swept name
    // points at.
    ASSERT_TRUE(QDir().mkpath(tmp + u"/SharedPhotos"_s));
    write(tmp + u"/SharedPhotos/b.jpg"_s);
    // These two have a swept prefix but not the archive ending, so a sweep that went by the prefix
    // alone would take them.
    write(tmp + u"/Moravelle-Backup-notes.txt"_s);
    write(tmp + u"/Moravelle-Link-notes.txt"_s);
    QTemporaryDir outside;
    write(outside.filePath(u"keep"_s));
    // One link stands for a staging folder and one for an archive. Both links have to go, as the
    // list below does not hold them, but following the first would empty the outside folder.
    ASSERT_TRUE(QFile::link(outside.path(), tmp + u"/Moravelle-Restore-link"_s));
    ASSERT_TRUE(QFile::link(outside.filePath(u"keep"_s), tmp + u"/Moravelle-Backup-link.moravelle"_s));

    BackupService::removeStaleTemporaryFiles(tmp);

    // System is included so that a link whose target is gone would still be listed and fail the
    // comparison.
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({ u"Moravelle-Backup-notes.txt"_s, u"Moravelle-Link-notes.txt"_s, u"SharedPhotos"_s }));
    EXPECT_TRUE(QFileInfo::exists(tmp + u"/SharedPhotos/b.jpg"_s));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(u"keep"_s)));
    // A folder that does not exist is nothing to sweep, and must not raise an error.
    BackupService::removeStaleTemporaryFiles(tmp + u"/missing"_s);
}

} // namespace backup_export_test
