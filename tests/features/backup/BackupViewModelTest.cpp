/*
 * Tests the backup view model without any sheet: its rules for enabling, its sentences, and whole
 * runs of backup, check and restore against a test vault. A model is given passwords and perhaps a
 * file, then an operation returns a future to wait for, after which its error, status, password
 * and exported path are read. Success clears the password and failure keeps it. A created archive
 * belongs to the model until saveExport moves it or finishExport or abandon lets it go. Temporary
 * folders, store rows and file hashes are compared before and after to show what an operation left
 * behind.
 */
#include "features/backup/BackupViewModel.h"

#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupServiceError.h"
#include "support/BackupTestVault.h"
#include "support/Completion.h"
#include "support/StoreSnapshot.h"
#include "vault/files/AudioGroup.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/PhotoAlbum.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace backup_view_model_test {

using namespace Qt::StringLiterals;
using Phase = BackupProgress::Phase;

// Every vault file with the hash of its bytes.
QMap<QString, QByteArray> vaultFiles()
{
    QMap<QString, QByteArray> files;
    // Hidden files and subfolders are included, so a stray dot file also shows up as a change.
    QDirIterator it(AppPaths::vaultDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keyed by path in a sorted map, so two snapshots compare equal whatever order the folder
        // is walked in. An added, removed or rewritten file makes them differ.
        files.insert(path, QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256));
    }
    return files;
}

// Helpers for runs on a real vault: archive() makes a file to read back, and openerOf() prepares a
// model that is ready to check or restore it.
class BackupViewModelTest : public BackupTestVault
{
protected:
    // An exported archive, moved to the test's folder and no longer the model's.
    QString archive()
    {
        const auto model = BackupViewModel::make();
        model->setPassword(backupTestPassword);
        model->setConfirmPassword(backupTestPassword);
        waitForFinished(model->createBackup(context()));
        EXPECT_EQ(model->errorMessage(), std::nullopt);
        const QString path = chosen.filePath(u"made.moravelle"_s);
        // Moved while exportedURL still names the file, and only then is the model told that the
        // export is over. QFile::rename does not overwrite, so a second call in one test would not
        // replace the first archive.
        QFile::rename(model->exportedURL().value_or(QString()), path);
        model->finishExport(true);
        return path;
    }

    // Only fills the model in; the caller starts the check or the restore. The right password is
    // the default, so a test names one only when it should be wrong.
    std::shared_ptr<BackupViewModel> openerOf(const QString& path, const QString& typed = backupTestPassword)
    {
        auto model = BackupViewModel::make();
        model->setRestoreURL(QUrl::fromLocalFile(path));
        model->setPassword(typed);
        return model;
    }
};

TEST(BackupViewModelRulesTest, CreateNeedsEightMatchingCharactersCountedAsTheUserSeesThem)
{
    // An e followed by a combining accent: two code units that are seen as one character. Eight
    // repeats make sixteen units, and left(14) keeps seven whole characters.
    const QString accented = QString(u"e\u0301"_s).repeated(8);
    const struct
    {
        QString password;
        QString confirmation;
        bool enabled;
    } cases[] = {
        { u"abcdefg"_s, u"abcdefg"_s, false },
        { u"abcdefgh"_s, u"abcdefgX"_s, false },
        { u"abcdefgh"_s, u"abcdefgh"_s, true },
        // Three bytes each.
        { u"日本語のパスワ"_s, u"日本語のパスワ"_s, false },
        { u"日本語のパスワー"_s, u"日本語のパスワー"_s, true },
        // Sixteen code units, eight characters; and seven of them.
        { accented, accented, true },
        { accented.left(14), accented.left(14), false },
        // One family emoji of several code points is one character.
        { u"👨‍👩‍👧abcdef"_s, u"👨‍👩‍👧abcdef"_s, false },
    };
    // The emoji case has 14 code units, 8 for the joined family and 6 letters, but only 7 visible
    // characters. Counting units would wrongly enable it, and counting bytes would wrongly enable
    // the seven Japanese characters.
    for (const auto& c : cases) {
        const auto model = BackupViewModel::make();
        model->setPassword(c.password);
        model->setConfirmPassword(c.confirmation);
        EXPECT_EQ(model->canCreateBackup(), c.enabled) << c.password.toStdString();
    }
}

// Opening has no minimum length, unlike creating: one character is enough, since the archive
// itself decides whether the password is right. The path is never created here, so enabling does
// not depend on the file being there.
TEST(BackupViewModelRulesTest, OpenNeedsAnArchiveAndAnyPassword)
{
    const auto model = BackupViewModel::make();
    model->setPassword(u"x"_s);
    EXPECT_FALSE(model->canOpenBackup());
    model->setRestoreURL(QUrl::fromLocalFile(u"/backups/a.moravelle"_s));
    EXPECT_TRUE(model->canOpenBackup());
    model->setPassword({});
    EXPECT_FALSE(model->canOpenBackup());
}

TEST(BackupViewModelRulesTest, PhaseTextsAndFailureSentences)
{
    // An idle model has no phase, so its text is empty.
    EXPECT_EQ(BackupViewModel::make()->progressText(), QString());
    const std::pair<Phase, QString> phases[] = {
        { Phase::inspecting, u"Checking your files…"_s },  { Phase::encrypting, u"Encrypting…"_s },
        { Phase::verifying, u"Verifying the backup…"_s },  { Phase::restoring, u"Restoring…"_s },
        { Phase::committing, u"Saving to your vault…"_s },
    };
    for (const auto& [phase, text] : phases)
        EXPECT_EQ(BackupViewModel::progressText(phase), text);

    // Several errors share one sentence: three kinds of unreadable archive read as damaged, and
    // two kinds of encryption failure blame the password's use.
    const QString damaged = u"This backup file is damaged and could not be read."_s;
    const QString unusable = u"The recovery password could not be used to encrypt this backup."_s;
    // The errors are of different types, so they travel as exception_ptr, and userMessage has to
    // find the type again. The last two rows expect the error's own description unchanged.
    const std::pair<std::exception_ptr, QString> errors[] = {
        { std::make_exception_ptr(BackupCryptoError(BackupCryptoError::passwordTooShort)),
          u"That recovery password is too short to be correct."_s },
        { std::make_exception_ptr(BackupCryptoError(BackupCryptoError::keyDerivationFailed)), unusable },
        { std::make_exception_ptr(BackupCryptoError(BackupCryptoError::sealFailed)), unusable },
        { std::make_exception_ptr(BackupCryptoError(BackupCryptoError::wrongPassword)),
          u"That recovery password does not open this backup."_s },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::unsupportedVersion, 9)),
          u"This backup was made by a newer version of Moravelle. Update the app and try again."_s },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::notARarevudozUvevaza)),
          u"That file is not a Moravelle backup."_s },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::corruptArchive)), damaged },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::implausibleArchive)), damaged },
        { std::make_exception_ptr(BackupArchiveError(BackupArchiveError::trailingData)), damaged },
        { std::make_exception_ptr(BackupServiceError(BackupServiceError::vaultLocked)), u"Unlock your vault first."_s },
        { std::make_exception_ptr(BackupServiceError(BackupServiceError::nothingToBackUp)),
          BackupServiceError(BackupServiceError::nothingToBackUp).localizedDescription() },
        { std::make_exception_ptr(SystemError(u"open"_s, u"/x"_s, ENOENT)),
          SystemError(u"open"_s, u"/x"_s, ENOENT).localizedDescription() },
    };
    for (const auto& [error, text] : errors)
        EXPECT_EQ(BackupViewModel::userMessage(error), text);
}

TEST_F(BackupViewModelTest, ABackupIsRecordedOnlyOnceSavedAndKeepsItsSentence)
{
    const auto model = BackupViewModel::make();
    model->setPassword(backupTestPassword);
    model->setConfirmPassword(backupTestPassword);
    std::vector<Phase> phases;
    // Notes a phase only when it differs from the last one noted, so repeated reports within one
    // phase add a single entry. Signals without progress are skipped.
    QObject::connect(model.get(), &BackupViewModel::changed, [&] {
        if (model->progress() && (phases.empty() || phases.back() != model->progress()->phase))
            phases.push_back(model->progress()->phase);
    });
    const QFuture<void> done = model->createBackup(context());
    EXPECT_TRUE(model->isWorking());
    // Both passwords still match at this point, so it is the running work alone that blocks a
    // second start.
    EXPECT_FALSE(model->canCreateBackup());
    waitForFinished(done);

    EXPECT_FALSE(model->isWorking());
    EXPECT_EQ(model->progress(), std::nullopt);
    // Only the presence of this phase is required, not the full sequence.
    EXPECT_NE(std::find(phases.begin(), phases.end(), Phase::encrypting), phases.end());
    EXPECT_EQ(model->password(), QString());
    EXPECT_EQ(model->confirmPassword(), QString());
    EXPECT_EQ(model->statusMessage(), u"Backed up, verified and exported 4 items and 1 files."_s);
    ASSERT_TRUE(model->exportedURL());
    EXPECT_TRUE(QFile::exists(*model->exportedURL()));
    EXPECT_TRUE(model->exportedName().startsWith(u"Moravelle-Backup-"_s));
    // The archive exists but is still in a temporary place, so it does not count as a backup yet.
    EXPECT_EQ(BackupHealth::shared().lastBackupDate(), std::nullopt);

    // A move that fails is reported and leaves the archive for another try.
    const QString exported = *model->exportedURL();
    // The parent folders do not exist, so the move cannot succeed.
    waitForFinished(model->saveExport(chosen.filePath(u"missing/folder/b.moravelle"_s)));
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->startsWith(u"Failed to save backup: "_s));
    EXPECT_EQ(model->exportedURL(), exported);
    EXPECT_TRUE(QFile::exists(exported));
    EXPECT_EQ(BackupHealth::shared().lastBackupDate(), std::nullopt);

    const QString destination = chosen.filePath(u"b.moravelle"_s);
    waitForFinished(model->saveExport(destination));
    // The successful try also clears the error left by the failed one.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->exportedURL(), std::nullopt);
    EXPECT_TRUE(QFile::exists(destination));
    EXPECT_FALSE(QFile::exists(exported));
    // The sentence set when the archive was made outlasts both the failed and the successful save.
    EXPECT_EQ(model->statusMessage(), u"Backed up, verified and exported 4 items and 1 files."_s);
    EXPECT_TRUE(BackupHealth::shared().lastBackupDate());
    // The recorded count is the 4 items of the sentence, without the file.
    EXPECT_EQ(BackupHealth::shared().lastItemCount(), 4);
}

TEST_F(BackupViewModelTest, GivingUpOrClosingDeletesTheArchiveAndRecordsNothing)
{
    const auto model = BackupViewModel::make();
    model->setPassword(backupTestPassword);
    model->setConfirmPassword(backupTestPassword);
    waitForFinished(model->createBackup(context()));
    const QString first = model->exportedURL().value_or(QString());
    ASSERT_TRUE(QFile::exists(first));
    // A second backup while the first waits: the first is given up.
    model->setPassword(backupTestPassword);
    // Both fields are filled again because the first success cleared them, and empty ones would
    // not allow a backup.
    model->setConfirmPassword(backupTestPassword);
    waitForFinished(model->createBackup(context()));
    EXPECT_FALSE(QFile::exists(first));
    const QString exported = model->exportedURL().value_or(QString());
    ASSERT_TRUE(QFile::exists(exported));
    model->finishExport(false);
    EXPECT_FALSE(QFile::exists(exported));
    // Giving up also withdraws the success sentence, which would otherwise speak of a file that no
    // longer exists.
    EXPECT_EQ(model->statusMessage(), std::nullopt);
    EXPECT_EQ(model->exportedURL(), std::nullopt);
    EXPECT_EQ(BackupHealth::shared().lastBackupDate(), std::nullopt);

    // The sheet closes while the export runs: what it writes is deleted as it arrives.
    const QStringList archivesBefore = temporaryEntries(u"Moravelle-Backup-"_s);
    const auto closed = BackupViewModel::make();
    closed->setPassword(backupTestPassword);
    closed->setConfirmPassword(backupTestPassword);
    const QFuture<void> done = closed->createBackup(context());
    // Called straight after the start, before the result is waited for. The future still finishes,
    // so abandoning does not leave a waiter hanging.
    closed->abandon();
    waitForFinished(done);
    EXPECT_EQ(closed->exportedURL(), std::nullopt);
    // An unchanged list shows that the abandoned run removed its own file, even though the model
    // never offered a path to it.
    EXPECT_EQ(temporaryEntries(u"Moravelle-Backup-"_s), archivesBefore);
    EXPECT_EQ(BackupHealth::shared().lastBackupDate(), std::nullopt);
}

TEST_F(BackupViewModelTest, FailuresKeepThePasswordUnderTheirOperationsPrefix)
{
    // Without its key the vault counts as locked for every operation below.
    currentVaultKey.clear();
    const auto model = BackupViewModel::make();
    model->setPassword(backupTestPassword);
    model->setConfirmPassword(backupTestPassword);
    waitForFinished(model->createBackup(context()));
    // The operation adds its own prefix to the sentence from userMessage; a restore and a check
    // have different ones.
    EXPECT_EQ(model->errorMessage(), u"Failed to create backup: Unlock your vault first."_s);
    // Kept so that another try after unlocking needs no retyping.
    EXPECT_EQ(model->password(), backupTestPassword);
    EXPECT_FALSE(model->isWorking());

    // A locked restore makes no staging folder.
    const QStringList stagingBefore = temporaryEntries(u"Moravelle-Restore-"_s);
    const QString path = chosen.filePath(u"a.moravelle"_s);
    // This is no archive, yet the expected error is about the lock, so the key is checked before
    // the content matters.
    writeFile(path, "whatever");
    const auto restorer = openerOf(path);
    waitForFinished(restorer->restoreBackup(context()));
    EXPECT_EQ(restorer->errorMessage(), u"Failed to restore backup: Unlock your vault first."_s);
    EXPECT_EQ(restorer->password(), backupTestPassword);
    EXPECT_EQ(temporaryEntries(u"Moravelle-Restore-"_s), stagingBefore);

    // Nothing chosen: nothing happens.
    const auto empty = BackupViewModel::make();
    // Counts signals to show that neither call begins anything: no archive and no password were
    // given. Both still return a future that finishes, so waiting on it is allowed.
    int changes = 0;
    QObject::connect(empty.get(), &BackupViewModel::changed, [&] { ++changes; });
    waitForFinished(empty->checkBackup());
    waitForFinished(empty->restoreBackup(context()));
    EXPECT_EQ(changes, 0);
}

TEST_F(BackupViewModelTest, ACheckReportsTheArchiveAndChangesNothing)
{
    const QString path = archive();
    // The snapshots are taken after archive() has run, so only changes made by the checks can show
    // up in the comparison at the end.
    const std::string rows = StoreSnapshot::rows(*container);
    const QMap<QString, QByteArray> files = vaultFiles();
    const QByteArray archiveBytes = readFile(path);

    const auto wrong = openerOf(path, u"not the one"_s);
    waitForFinished(wrong->checkBackup());
    // A check has its own prefix, which says what the failure means for a later restore.
    EXPECT_EQ(wrong->errorMessage(),
              u"This backup can't be restored: That recovery password does not open this backup."_s);
    EXPECT_EQ(wrong->password(), u"not the one"_s);

    const QString other = chosen.filePath(u"notes.moravelle"_s);
    // The extension and the password are right here, so the refusal comes from the content alone
    // and gets a sentence other than the one for a wrong password.
    writeFile(other, QByteArray(4096, 'n'));
    const auto notArchive = openerOf(other);
    waitForFinished(notArchive->checkBackup());
    EXPECT_EQ(notArchive->errorMessage(), u"This backup can't be restored: That file is not a Moravelle backup."_s);

    const auto right = openerOf(path);
    waitForFinished(right->checkBackup());
    EXPECT_EQ(right->errorMessage(), std::nullopt);
    ASSERT_TRUE(right->statusMessage());
    // Only the start is compared, because the sentence goes on with the time the backup was made.
    EXPECT_TRUE(right->statusMessage()->startsWith(u"This backup opens and is complete: 4 items and 1 files, made "_s))
        << right->statusMessage()->toStdString();
    // Cleared after success, while the wrong password above was kept for correction.
    EXPECT_EQ(right->password(), QString());

    EXPECT_EQ(StoreSnapshot::rows(*container), rows);
    EXPECT_EQ(vaultFiles(), files);
    EXPECT_EQ(readFile(path), archiveBytes);
}

TEST_F(BackupViewModelTest, ARestoreReportsItsCountsAndLeavesNoStagingFolder)
{
    const QString path = archive();
    const QStringList stagingBefore = temporaryEntries(u"Moravelle-Restore-"_s);
    const auto model = openerOf(path);
    const QFuture<void> done = model->restoreBackup(context());
    // The running restore blocks a second one, although file and password are still set.
    EXPECT_FALSE(model->canOpenBackup());
    waitForFinished(done);
    // The commit's reports, still on their way at the end, are dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->progress(), std::nullopt);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // The two groups, the note and the recording.
    EXPECT_EQ(model->statusMessage(), u"Restored 0 items. 4 were already on this device."_s);
    EXPECT_EQ(model->password(), QString());
    EXPECT_EQ(temporaryEntries(u"Moravelle-Restore-"_s), stagingBefore);

    // Into a store without the note and the groups: they come back; the recording is in this vault's lists.
    QTemporaryDir otherFolder;
    // A separate store in its own folder. The folder is declared before the container, so it is
    // deleted after it and the database file outlives its user.
    const std::shared_ptr<ModelContainer> other
        = makeVaultContainer(ModelConfiguration::atPath(otherFolder.filePath(u"Vault.sqlite"_s)));
    const auto into = openerOf(path);
    // The commit holds the main thread: its phase must be up before it starts, for the sheet to draw.
    std::optional<std::size_t> notesWhenCommitting;
    QObject::connect(into.get(), &BackupViewModel::changed, [&] {
        if (!notesWhenCommitting && into->progress() && into->progress()->phase == BackupProgress::Phase::committing)
            notesWhenCommitting = other->mainContext().fetch<Note>().size();
    });
    waitForFinished(into->restoreBackup(other->mainContext()));
    // The new store lacks the two groups and the note, which makes 3. The recording is found in
    // the vault's files, which both stores share, and so counts as already there.
    EXPECT_EQ(into->statusMessage(), u"Restored 3 items. 1 were already on this device."_s);
    EXPECT_EQ(notesWhenCommitting, std::optional<std::size_t>(0));

    const auto wrong = openerOf(path, u"not the one"_s);
    waitForFinished(wrong->restoreBackup(context()));
    EXPECT_EQ(wrong->errorMessage(), u"Failed to restore backup: That recovery password does not open this backup."_s);
    // A restore that fails on its password must clean up its staging folder just as a successful
    // one does.
    EXPECT_EQ(temporaryEntries(u"Moravelle-Restore-"_s), stagingBefore);
}

// What a restore reports counts what the check counts, groups of every kind and audio included: a
// restore into an empty vault adds the check's number, and the same restore again finds all of it.
TEST_F(BackupViewModelTest, TheRestoresSentencesAddUpToTheChecksCount)
{
    // Names are encrypted before they are stored, as the vault expects to decrypt them when
    // reading.
    context().insert(std::make_shared<DocumentGroup>(encryptString(u"Papers"_s)));
    context().insert(std::make_shared<PhotoAlbum>(encryptString(u"Trips"_s)));
    // The groups must be in the store before archive() below reads it.
    context().save();
    // Audio groups and trashed songs live in encrypted JSON lists beside the database, so a count
    // of database rows alone would miss both.
    saveEncryptedJSONList(QList<AudioGroup> { { u"0A1B2C3D-0000-4000-8000-00000000000A"_s, u"Songs"_s, 0, {} } },
                          AudioLibrary::groupsFile);
    saveEncryptedJSONList(
        QList<AudioItem> { { u"O1"_s, u"Song"_s, 3, std::nullopt, Timestamp::fromReferenceSeconds(9) } },
        AudioLibrary::deletedOthersFile);
    // The trashed song needs its encrypted file as well as its list entry; with the recording's
    // file this makes the 2 files expected below.
    writeFile(*AudioLibrary::fileURL(u"O1"_s), encryptData("song", *currentVaultKey.load()));
    // Made only after all the additions, so the archive holds every one of them.
    const QString path = archive();

    const auto checker = openerOf(path);
    waitForFinished(checker->checkBackup());
    ASSERT_TRUE(checker->statusMessage());
    // Four groups, a note, a recording, an audio group and a trashed song.
    EXPECT_TRUE(checker->statusMessage()->startsWith(u"This backup opens and is complete: 8 items and 2 files"_s))
        << checker->statusMessage()->toStdString();

    // An empty vault: a new store and no vault files.
    QDir(AppPaths::vaultDir()).removeRecursively();
    AppPaths::vaultDir();
    QTemporaryDir emptyFolder;
    const std::shared_ptr<ModelContainer> empty
        = makeVaultContainer(ModelConfiguration::atPath(emptyFolder.filePath(u"Vault.sqlite"_s)));
    const auto first = openerOf(path);
    waitForFinished(first->restoreBackup(empty->mainContext()));
    EXPECT_EQ(first->statusMessage(), u"Restored 8 items. 0 were already on this device."_s);
    // The second run uses the same store and the same vault files, so the 8 items just restored
    // must all be recognised. In both runs the two numbers add up to the check's 8.
    const auto again = openerOf(path);
    waitForFinished(again->restoreBackup(empty->mainContext()));
    EXPECT_EQ(again->statusMessage(), u"Restored 0 items. 8 were already on this device."_s);
}

} // namespace backup_view_model_test
