/*
 * Exercises the upkeep of a vault: sealing leftover plaintext, purging old trash, sweeping
 * unreferenced files and scheduling reminders. A shared fixture pins the clock and the time zone,
 * fills a store and the vault folder through small helpers, and the tests then compare records,
 * files and notifications after a run. Some tests call a single step, some the whole synchronous
 * run, and a derived fixture starts the background form, whose search runs on a worker while its
 * steps wait for the event loop. That gap lets tests change records or lock the vault in between.
 */
#include "vault/lifecycle/VaultMaintenance.h"

#include "common/Clock.h"
#include "common/UuidText.h"
#include "support/AudioTestSupport.h"
#include "support/FakeNotificationCenter.h"
#include "support/StoreSnapshot.h"
#include "support/TestFiles.h"
#include "vault/crypto/SealedText.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/DocumentDates.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/DocumentReminders.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

using namespace AudioTestSupport;

namespace {

// Reads the fields as wall-clock time in the process's zone, so the result depends on TZ. SetUp
// has to set the zone before the first call, or the cut-off times would shift with the machine.
Timestamp local(int year, int month, int day, int hour, int minute)
{
    return Timestamp::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime));
}

// Gives absent and unreadable values their own marker texts, so neither can pass for a sealed
// empty text. An expectation of QString() therefore holds only if there is a value and it opens to
// nothing.
QString opened(const std::optional<QByteArray>& sealed)
{
    return sealed ? SealedText::open(*sealed).value_or(QStringLiteral("<unreadable>")) : QStringLiteral("<absent>");
}

// The bytes are not really sealed. Tests that use this look only at whether the file is still
// there, so its content does not matter.
void touch(const QString& path)
{
    writeFile(path, QByteArray("sealed"));
}

// Without a deletion time the entry suits a live list; with one it suits a trash list. The other
// fields are the same for each entry, so entries differ by id and age alone.
AudioItem audio(const QString& id, std::optional<Timestamp> deletedAt = std::nullopt)
{
    return AudioItem { id, QStringLiteral("title"), 1.0, std::nullopt, deletedAt };
}

// Keeps the order of the list, so comparing the result checks the order as well as the membership.
QStringList ids(const QList<AudioItem>& items)
{
    QStringList result;
    for (const AudioItem& item : items)
        result.append(item.id);
    return result;
}

class VaultMaintenanceTest : public VaultFolderTest
{
protected:
    // Most tests do with a store in memory. The started maintenance gets a file instead, because
    // its search is given the path of the store rather than the context.
    explicit VaultMaintenanceTest(bool storeInFile = false)
        : container(makeVaultContainer(
            storeInFile ? ModelConfiguration::atPath(storeFolder.filePath(QStringLiteral("Vault.sqlite")))
                        : ModelConfiguration::inMemory()))
    {
    }

    void SetUp() override
    {
        // The base set-up comes first, since the vault folder has to exist before a subfolder can
        // be made in it: mkdir creates one level and no parents.
        VaultFolderTest::SetUp();
        m_oldZone = qgetenv("TZ");
        // A zone with summer time is needed for the calendar-day cases. The tzset call makes the C
        // library take up the changed variable before any local time is computed.
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        noon = local(2030, 4, 10, 12, 0);
        thirtyDaysEarlier = local(2030, 3, 11, 12, 0);
        // Code that asks Clock for the time now gets this moment, which makes the age of each
        // record exact to the minute.
        Clock::setFixedNow(noon);
        QDir(AppPaths::vaultDir()).mkdir(QStringLiteral("Tarnwick"));
    }
    void TearDown() override
    {
        // The fixed time is set through a static call and would outlast the fixture, so it is
        // lifted here before another test can read it.
        Clock::setFixedNow(std::nullopt);
        qputenv("TZ", m_oldZone);
        ::tzset();
        VaultFolderTest::TearDown();
    }

    // Noon in spring, ten days after the clocks went forward: 30 calendar days earlier is still
    // winter time, so a day count in plain seconds would miss the cut-off by an hour.
    Timestamp noon;
    // From 11 March 12:00 (UTC+1) to 10 April 12:00 (UTC+2) is 719 hours, not 720. Counting back
    // 30 times 86400 seconds would land on 11:00, and a note deleted at 11:59 that day would
    // wrongly be kept.
    Timestamp thirtyDaysEarlier;

    // An empty name gives the folder itself, which some tests use to add a subfolder or to remove
    // the whole folder.
    static QString photoPath(const QString& name) { return vaultPath(QStringLiteral("Tarnwick/") + name); }

    // Seals its texts, so it is called while the vault key is set. The save covers the whole
    // context, so records inserted earlier but not yet saved are written along with the note.
    std::shared_ptr<Note> addNote(std::optional<Timestamp> deletedAt)
    {
        auto note = std::make_shared<Note>(encryptString(QStringLiteral("t")), encryptString(QStringLiteral("b")),
                                           nullptr, noon, deletedAt);
        context.insert(note);
        context.save();
        return note;
    }

    // Writes one file per page into the vault folder itself, not the photo folder. With no pages,
    // value(0) and value(1) give empty strings instead of failing, which the reminder tests rely
    // on. An expiry left out is still sealed, as an empty text.
    std::shared_ptr<DocumentItem> addDocument(QStringList pages, std::optional<Timestamp> deletedAt,
                                              const QString& expiry = QString(), std::optional<qint64> daysBefore = {})
    {
        auto document = std::make_shared<DocumentItem>(
            QStringLiteral("Passport"), encryptString(QStringLiteral("n")), encryptString(QStringLiteral("1")),
            encryptString(expiry), pages.value(0), pages.value(1), pages, daysBefore, noon, deletedAt);
        for (const QString& page : pages)
            touch(vaultPath(page + ".imgenc"));
        context.insert(document);
        context.save();
        return document;
    }

    // Makes a record and its two files agree: the record holds bare names, while the files on disk
    // carry the suffixes .imgenc and .thmbenc. A test can then remove or orphan either side on its
    // own.
    std::shared_ptr<PhotoItem> addPhoto(const QString& image, const QString& thumbnail,
                                        std::optional<Timestamp> deletedAt)
    {
        auto photo = std::make_shared<PhotoItem>(encryptString(QStringLiteral("p")), image, thumbnail, 1, 1, 1, noon,
                                                 deletedAt);
        touch(photoPath(image + ".imgenc"));
        touch(photoPath(thumbnail + ".thmbenc"));
        context.insert(photo);
        context.save();
        return photo;
    }

    // The order of these members matters. The constructor takes the store's path from the folder,
    // and the context is a reference into the container, so each must be built after the one it
    // uses. Destruction runs the other way, so the fixture drops its container before the folder
    // is deleted.
    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container;
    ModelContext& context = container->mainContext();
    FakeNotificationCenter center;

private:
    QByteArray m_oldZone;
};

// The maintenance as the main window starts it: the store, in a file, searched on a worker.
class StartedVaultMaintenanceTest : public VaultMaintenanceTest
{
protected:
    StartedVaultMaintenanceTest()
        : VaultMaintenanceTest(true)
    {
    }

    // Starts it and lets the worker finish its search; the steps wait for the event loop.
    QFuture<void> startAndSearch()
    {
        // The callback counts how often the run reports that it is done, so a test can tell a
        // completed run from one that was broken off.
        QFuture<void> finished = startVaultMaintenance(
            context, &owner, [this] { ++doneCount; }, center);
        // Blocks without running the event loop, so the search is over but no queued step has
        // begun. Tests use this moment to restore a record or to lock the vault.
        QThreadPool::globalInstance()->waitForDone();
        return finished;
    }

    static void waitFor(QFuture<void> finished)
    {
        // The steps run on this thread, so a plain blocking wait would keep them from ever
        // starting. The loop has no time limit, which means the future has to finish after a lock
        // too.
        while (!finished.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Both sealed fields are absent and the service is plain text, which is what the migration
    // looks for. With a deletion time the same login is also a candidate for the purge.
    std::shared_ptr<PassItem> addLegacyLogin(std::optional<Timestamp> deletedAt = std::nullopt)
    {
        auto login = std::make_shared<PassItem>(std::nullopt, std::nullopt, "u", "p", "n");
        login->service = QStringLiteral("Legacy Bank");
        login->deletedAt = deletedAt;
        context.insert(login);
        context.save();
        return login;
    }

    QObject owner;
    int doneCount = 0;
};

TEST_F(StartedVaultMaintenanceTest, TheStepsTakeWhatTheSearchFoundAsItIsByThen)
{
    const Timestamp old = local(2030, 1, 1, 12, 0);
    struct Case
    {
        // Shown by SCOPED_TRACE, so a failure in the loop below names the case.
        const char* what;
        std::optional<Timestamp> deletedAt;
        bool purged;
    };
    const std::vector<Case> cases = {
        { "30 days and a minute", thirtyDaysEarlier.addingSeconds(-60), true },
        { "exactly 30 calendar days", thirtyDaysEarlier, false },
        { "live", std::nullopt, false },
        { "restored after the search", old, false },
    };
    std::vector<std::shared_ptr<Note>> notes;
    for (const Case& c : cases)
        notes.push_back(addNote(c.deletedAt));
    auto legacy = addLegacyLogin();
    auto expiredLogin = addLegacyLogin(old);
    const QString expiredAudio = UuidText::random();
    saveEncryptedJSONList(QList { audio(expiredAudio, old) }, AudioLibrary::deletedOthersFile);

    // Asks the search directly first, to prove that the note restored later was among its finds.
    // Two notes are past the cut-off at this point, the one a minute over and the one from
    // January; the note exactly at the cut-off is not. Both logins count as legacy, the trashed
    // one included.
    const MaintenanceRows rows = findMaintenanceRows(context.storeFile(), thirtyDaysEarlier);
    EXPECT_EQ(rows.expiredNotes.size(), 2u);
    EXPECT_EQ(rows.expiredItems.size(), 1u);
    EXPECT_EQ(rows.legacyItems.size(), 2u);

    QFuture<void> finished = startAndSearch();
    EXPECT_TRUE(loadEncryptedJSONList<AudioItem>(AudioLibrary::deletedOthersFile).isEmpty())
        << "the audio trash is purged at once, before the audio lists are reloaded";
    // The search has already listed this note as expired. It survives only if the purge step looks
    // at the deletion time again before it deletes.
    notes[3]->deletedAt.reset();
    context.save();
    waitFor(finished);

    EXPECT_EQ(doneCount, 1);
    const auto left = context.fetch<Note>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(std::find(left.begin(), left.end(), notes[i]) == left.end(), cases[i].purged);
    }
    // The expired login is gone although it was on the legacy list too, and the live one is still
    // there to be sealed.
    EXPECT_EQ(context.fetch<PassItem>(), std::vector { legacy });
    EXPECT_EQ(opened(legacy->encryptedService), QStringLiteral("Legacy Bank"));
    EXPECT_TRUE(legacy->service.isEmpty());
    // Looks through the stored rows as well, since clearing the field on the object alone would
    // leave the plain text in the store.
    EXPECT_EQ(StoreSnapshot::rows(*container).find("Legacy Bank"), std::string::npos);
}

TEST_F(StartedVaultMaintenanceTest, ALockDuringTheSearchWritesNothing)
{
    addNote(local(2030, 1, 1, 12, 0));
    auto legacy = addLegacyLogin();
    const std::string before = StoreSnapshot::rows(*container);
    // Created after the set-up has saved, so it counts only saves made by the maintenance.
    QSignalSpy saved(&context, &ModelContext::didSave);

    QFuture<void> finished = startAndSearch();
    // The key goes and the signal is sent before the event loop runs again, so the steps meet a
    // locked vault although the search had finished with work to do.
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    waitFor(finished);

    // A broken-off run ends its future but does not call the callback.
    EXPECT_EQ(doneCount, 0);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
    // The object in memory has to be unchanged too, not just the stored rows.
    EXPECT_EQ(legacy->service, QStringLiteral("Legacy Bank"));
}

TEST_F(VaultMaintenanceTest, MigrationSealsEveryLegacyTextInOneSave)
{
    struct GroupCase
    {
        const char* what;
        QString legacyName;
        std::optional<QString> sealedName;
        QString expected;
    };
    // For a group the plain name wins: with "Legacy" in plain text and "Other" sealed, the result
    // is "Legacy". Pass items go the other way, as the login with the stale service shows below.
    const std::vector<GroupCase> groupCases = {
        { "plaintext only", "Work", std::nullopt, "Work" },
        { "nothing at all", "", std::nullopt, "" },
        { "sealed name disagrees", "Legacy", "Other", "Legacy" },
        { "empty sealed bytes", "", std::nullopt, "" },
    };
    std::vector<std::shared_ptr<PassGroup>> groups;
    for (const GroupCase& c : groupCases) {
        auto group
            = std::make_shared<PassGroup>(c.sealedName ? std::optional(encryptString(*c.sealedName)) : std::nullopt);
        group->name = c.legacyName;
        context.insert(group);
        groups.push_back(group);
    }
    // Present but zero bytes long, which is not the same as absent. The table cannot express this,
    // so it is set by hand after the group is made.
    groups[3]->encryptedName = QByteArray();
    auto sealedGroup = std::make_shared<NoteGroup>(encryptString(QStringLiteral("Fine")));
    // The sealed bytes are kept, not the text, so the check below asks for the very same value and
    // not merely one that opens alike.
    const QByteArray fineName = *sealedGroup->encryptedName;
    context.insert(sealedGroup);

    const QByteArray sealedService = encryptString(QStringLiteral("Bank"));
    // One record with both situations: a sealed service next to old plain text, and a nickname
    // that has neither. The first must be kept, the second filled with a sealed empty text.
    auto mixed = std::make_shared<PassItem>(sealedService, std::nullopt, "u", "p", "n");
    mixed->service = QStringLiteral("stale");
    auto bare = std::make_shared<PassItem>(std::nullopt, std::nullopt, "u", "p", "n");
    auto note = std::make_shared<Note>(std::nullopt, encryptString(QStringLiteral("body")));
    note->info = QStringLiteral("Title");
    // Puts the note in the trash, but too recently to be purged, to show that the migration does
    // not skip deleted records.
    note->deletedAt = noon;
    for (const std::shared_ptr<PersistentModel>& record :
         std::vector<std::shared_ptr<PersistentModel>> { mixed, bare, note })
        context.insert(record);
    context.save();

    QSignalSpy saved(&context, &ModelContext::didSave);
    migrateLegacyPlaintext(context);
    // One save for groups, logins and notes together means that a failure cannot leave some of
    // them migrated and others not.
    EXPECT_EQ(saved.count(), 1);

    for (std::size_t i = 0; i < groupCases.size(); ++i) {
        SCOPED_TRACE(groupCases[i].what);
        EXPECT_EQ(opened(groups[i]->encryptedName), groupCases[i].expected);
        EXPECT_TRUE(groups[i]->name.isEmpty());
    }
    EXPECT_EQ(sealedGroup->encryptedName, fineName) << "a group with only a sealed name is left alone";
    EXPECT_EQ(mixed->encryptedService, sealedService) << "a sealed value is kept over the stale plaintext";
    EXPECT_TRUE(mixed->service.isEmpty());
    EXPECT_EQ(opened(mixed->encryptedNickname), QString());
    EXPECT_EQ(opened(bare->encryptedService), QString());
    EXPECT_EQ(opened(bare->encryptedNickname), QString());
    EXPECT_EQ(opened(note->encryptedInfo), QStringLiteral("Title")) << "records in Recently Deleted too";
    EXPECT_TRUE(note->info.isEmpty());

    const std::string store = StoreSnapshot::rows(*container);
    EXPECT_EQ(store.find("Title"), std::string::npos);
    EXPECT_EQ(store.find("Work"), std::string::npos);

    // A second run finds each plain field empty and has nothing to write, so the count stays at 1.
    migrateLegacyPlaintext(context);
    EXPECT_EQ(saved.count(), 1) << "a vault without legacy plaintext is not saved";
}

TEST_F(VaultMaintenanceTest, FailedMigrationSaveRollsBack)
{
    auto group = std::make_shared<PassGroup>(std::nullopt);
    group->name = QStringLiteral("Work");
    context.insert(group);
    context.save();
    const std::string before = StoreSnapshot::rows(*container);

    // Makes the save itself fail, after the migration has already changed the object in memory.
    // That is the case in which a rollback has something to undo.
    StoreSnapshot::failWritesTo(*container, "PassGroup");
    EXPECT_THROW(migrateLegacyPlaintext(context), StoreError);
    // Writing is allowed again before the checks, so they run against a store in its normal state.
    StoreSnapshot::allowWritesTo(*container, "PassGroup");
    EXPECT_FALSE(context.hasChanges());
    // The rollback has to bring back the plain name and drop the sealed one together; otherwise a
    // later save could write half a migration.
    EXPECT_EQ(group->name, QStringLiteral("Work"));
    EXPECT_FALSE(group->encryptedName.has_value());
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
}

TEST_F(VaultMaintenanceTest, LockedMigrationIsReportedAndThePurgeStillRuns)
{
    auto group = std::make_shared<PassGroup>(std::nullopt);
    group->name = QStringLiteral("Work");
    context.insert(group);
    // The save inside addNote also stores the group inserted just above. Both have to be in place
    // before the key is cleared, as the note's texts are sealed here.
    auto old = addNote(local(2030, 1, 1, 12, 0));
    currentVaultKey.clear();

    testing::internal::CaptureStdout();
    runVaultMaintenance(context, center);
    const std::string printed = testing::internal::GetCapturedStdout();

    // Compares the whole output, so the message must appear exactly once and no other step may
    // print anything.
    EXPECT_EQ(printed,
              "Failed to migrate encrypted metadata: "
                  + CryptoError(CryptoError::keyMissing).localizedDescription().toStdString() + "\n");
    EXPECT_EQ(group->name, QStringLiteral("Work"));
    // Deleting an expired note needs only its deletion time, which is readable without the key, so
    // a failed migration must not hold up the purge.
    EXPECT_TRUE(context.fetch<Note>().empty());
}

TEST_F(VaultMaintenanceTest, PurgeTakesWhatIsStrictlyOlderThanThirtyCalendarDays)
{
    struct Case
    {
        const char* what;
        std::optional<Timestamp> deletedAt;
        bool purged;
    };
    const std::vector<Case> cases = {
        { "30 days and a minute", thirtyDaysEarlier.addingSeconds(-60), true },
        { "a year", local(2029, 4, 10, 12, 0), true },
        { "exactly 30 calendar days", thirtyDaysEarlier, false },
        { "a minute less than 30 days", thirtyDaysEarlier.addingSeconds(60), false },
        { "live", std::nullopt, false },
    };
    std::vector<std::shared_ptr<Note>> notes;
    for (const Case& c : cases)
        notes.push_back(addNote(c.deletedAt));

    runVaultMaintenance(context, center);

    const auto left = context.fetch<Note>();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Not found among the remaining notes means purged. Comparing that with the flag checks
        // both directions, so a note deleted too early fails just like one kept too long.
        EXPECT_EQ(std::find(left.begin(), left.end(), notes[i]) == left.end(), cases[i].purged);
    }
}

TEST_F(VaultMaintenanceTest, PurgeRemovesRecordsThenTheirFilesAndReminders)
{
    const Timestamp old = local(2030, 1, 1, 12, 0);
    auto group = std::make_shared<DocumentGroup>(encryptString(QStringLiteral("G")));
    context.insert(group);
    auto document = addDocument({ "page-1", "page-2" }, old);
    document->group = group;
    // In the trash, but only since the moment passed to the purge, so its record, page file and
    // reminder must all survive.
    auto keptDocument = addDocument({ "page-3" }, noon);
    auto photo = addPhoto("image", "thumb", old);
    auto login = std::make_shared<PassItem>(encryptString("s"), encryptString("n"), "u", "p", "x");
    login->deletedAt = old;
    context.insert(login);
    context.save();
    // The expired document has both a reminder still to come and one already shown. The two are
    // held separately, so each needs its own removal.
    center.add({ document->reminderIdentifier(), makeReminderContent(), noon });
    center.delivered.append({ document->reminderIdentifier(), makeReminderContent(), noon });
    center.add({ keptDocument->reminderIdentifier(), makeReminderContent(), noon });

    purgeExpiredTrash(context, noon, center);

    EXPECT_EQ(context.fetch<DocumentItem>(), std::vector { keptDocument });
    EXPECT_TRUE(context.fetch<PhotoItem>().empty());
    EXPECT_TRUE(context.fetch<PassItem>().empty());
    EXPECT_EQ(context.fetch<DocumentGroup>().size(), 1u) << "the purge never deletes a group";
    EXPECT_FALSE(exists(vaultPath("page-1.imgenc")));
    EXPECT_FALSE(exists(vaultPath("page-2.imgenc")));
    EXPECT_TRUE(exists(vaultPath("page-3.imgenc")));
    EXPECT_FALSE(exists(photoPath("image.imgenc")));
    EXPECT_FALSE(exists(photoPath("thumb.thmbenc")));
    EXPECT_EQ(center.pendingRequestIdentifiers(), QStringList { keptDocument->reminderIdentifier() });
    EXPECT_TRUE(center.delivered.isEmpty());
}

TEST_F(VaultMaintenanceTest, FailedPurgeSaveKeepsEveryRecordAndFile)
{
    const Timestamp old = local(2030, 1, 1, 12, 0);
    auto document = addDocument({ "page" }, old);
    auto photo = addPhoto("image", "thumb", old);
    auto note = addNote(old);
    const QString audioID = UuidText::random();
    saveEncryptedJSONList(QList { audio(audioID, old) }, AudioLibrary::deletedOthersFile);
    touch(vaultPath(audioID + ".audioenc"));
    const std::string before = StoreSnapshot::rows(*container);

    // Only photos fail to write, yet the note and the document must stay as well: the records are
    // deleted in one save or not at all.
    StoreSnapshot::failWritesTo(*container, "PhotoItem");
    // Unlike the migration, this call is expected to deal with the failed save itself; an
    // exception leaving it would fail the test.
    purgeExpiredTrash(context, noon, center);
    StoreSnapshot::allowWritesTo(*container, "PhotoItem");

    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
    EXPECT_EQ(context.fetch<Note>().size(), 1u);
    // Files can go only once the save has succeeded. Removed earlier, they would leave the
    // restored records pointing at nothing.
    EXPECT_TRUE(exists(vaultPath("page.imgenc")));
    EXPECT_TRUE(exists(photoPath("image.imgenc")));
    EXPECT_TRUE(exists(photoPath("thumb.thmbenc")));
    EXPECT_TRUE(exists(vaultPath(audioID + ".audioenc")));
    // The audio trash is no part of the store, but it too is left alone when the save fails.
    EXPECT_EQ(loadEncryptedJSONList<AudioItem>(AudioLibrary::deletedOthersFile).size(), 1);
}

TEST_F(VaultMaintenanceTest, AudioTrashLosesExpiredEntriesAndThenTheirFiles)
{
    const QString expired = UuidText::random();
    const QString recent = UuidText::random();
    const QString restoredAlready = UuidText::random();
    const QString trashOnly = UuidText::random();
    // Each id gets both kinds of file, to show that the purge removes or keeps the two together.
    for (const QString& id : { expired, recent, restoredAlready, trashOnly }) {
        touch(vaultPath(id + ".audioenc"));
        touch(vaultPath(id + ".m4a"));
    }
    const Timestamp old = local(2030, 1, 1, 12, 0);
    saveEncryptedJSONList(
        QList { audio(expired, old), audio(recent, local(2030, 3, 31, 12, 0)), audio(restoredAlready, old) },
        AudioLibrary::deletedOthersFile);
    // An interrupted move left the entry in the live list as well: the live entry keeps the file.
    saveEncryptedJSONList(QList { audio(restoredAlready) }, AudioLibrary::othersFile);
    saveEncryptedJSONList(QList { audio(trashOnly, local(2030, 4, 1, 12, 0)) }, AudioLibrary::deletedRecordingsFile);
    // Taken after the list is written, so that a rewrite with the same entries would show if it
    // changed the bytes.
    const QByteArray untouchedTrash = readFile(vaultPath(AudioLibrary::deletedRecordingsFile));

    runVaultMaintenance(context, center);

    // Only the entry from 31 March, ten days old, remains. The one that is also live loses its
    // place in the trash, while its files stay.
    EXPECT_EQ(ids(loadEncryptedJSONList<AudioItem>(AudioLibrary::deletedOthersFile)), QStringList { recent });
    EXPECT_EQ(readFile(vaultPath(AudioLibrary::deletedRecordingsFile)), untouchedTrash)
        << "a list without expired entries is not rewritten";
    EXPECT_FALSE(exists(vaultPath(expired + ".audioenc")));
    EXPECT_FALSE(exists(vaultPath(expired + ".m4a")));
    EXPECT_TRUE(exists(vaultPath(recent + ".audioenc")));
    EXPECT_TRUE(exists(vaultPath(restoredAlready + ".audioenc")));
    EXPECT_TRUE(exists(vaultPath(restoredAlready + ".m4a")));
    EXPECT_TRUE(exists(vaultPath(trashOnly + ".audioenc")));
}

TEST_F(VaultMaintenanceTest, UnreadableLiveAudioListKeepsEveryAudioFile)
{
    const QString expired = UuidText::random();
    const QString orphan = UuidText::random();
    touch(vaultPath(expired + ".audioenc"));
    touch(vaultPath(orphan + ".audioenc"));
    saveEncryptedJSONList(QList { audio(expired, local(2030, 1, 1, 12, 0)) }, AudioLibrary::deletedOthersFile);
    // A list that cannot be read might name any of the audio files, so neither the purge nor the
    // sweep can tell which are unused, and both have to leave them.
    writeFile(vaultPath(AudioLibrary::othersFile), QByteArray("damaged, could name anything"));
    auto photo = addPhoto("image", "thumb", std::nullopt);
    // Photo and page names come from the store, not from the damaged list, so these two strays can
    // still be recognised and removed.
    touch(photoPath("stray.imgenc"));
    touch(vaultPath("stray-page.imgenc"));

    runVaultMaintenance(context, center);

    EXPECT_TRUE(exists(vaultPath(expired + ".audioenc")));
    EXPECT_TRUE(exists(vaultPath(orphan + ".audioenc")));
    EXPECT_FALSE(exists(photoPath("stray.imgenc"))) << "the other sweeps still run";
    EXPECT_FALSE(exists(vaultPath("stray-page.imgenc")));
}

TEST_F(VaultMaintenanceTest, SweepsRemoveOnlyUnreferencedSealedFilesOfTheirFolder)
{
    addPhoto("image", "thumb", std::nullopt);
    // Trashed at noon and so not expired: a record in the trash still counts as a reference to its
    // files.
    addPhoto("binned", "binned-thumb", noon);
    addDocument({ "page" }, std::nullopt);
    addDocument({ "old-page" }, noon);
    const QString named = UuidText::random();
    saveEncryptedJSONList(QList { audio(named) }, AudioLibrary::recordingsFile);
    touch(vaultPath(named + ".audioenc"));

    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    touch(outside.filePath("victim.imgenc"));
    // The link has a sealed suffix and no record names it, but it must stay, and so must the file
    // it points to.
    QFile::link(outside.filePath("victim.imgenc"), photoPath("link.imgenc"));
    QDir(photoPath("")).mkdir("folder.imgenc");

    struct Case
    {
        QString path;
        bool kept;
    };
    // The suffix is matched without regard to case, the name with it: image.IMGENC belongs to the
    // photo "image", while IMAGE.IMGENC belongs to nothing and goes. Names count only in their own
    // folder, so image.imgenc directly in the vault is an orphan. Hidden files, links, folders and
    // other suffixes are passed over, and a stray .m4a stays although a stray .audioenc goes.
    const std::vector<Case> cases = {
        { photoPath("image.imgenc"), true },
        { photoPath("IMAGE.IMGENC"), false },
        { photoPath("image.IMGENC"), true },
        { photoPath("thumb.thmbenc"), true },
        { photoPath("binned.imgenc"), true },
        { photoPath("binned-thumb.thmbenc"), true },
        { photoPath("orphan.imgenc"), false },
        { photoPath("orphan.THMBENC"), false },
        { photoPath(".hidden.imgenc"), true },
        { photoPath("notes.txt"), true },
        { photoPath("link.imgenc"), true },
        { photoPath("folder.imgenc"), true },
        { vaultPath("page.imgenc"), true },
        { vaultPath("old-page.imgenc"), true },
        { vaultPath("orphan-page.imgenc"), false },
        { vaultPath("image.imgenc"), false },
        { vaultPath(named + ".audioenc"), true },
        { vaultPath(UuidText::random() + ".audioenc"), false },
        { vaultPath(UuidText::random() + ".m4a"), true },
        { outside.filePath("victim.imgenc"), true },
    };
    for (const Case& c : cases) {
        // Leaves alone what the set-up has already made. Writing to the link would go through to
        // its target, and the folder cannot be opened as a file.
        if (!exists(c.path))
            touch(c.path);
    }

    runVaultMaintenance(context, center);

    for (const Case& c : cases)
        EXPECT_EQ(exists(c.path), c.kept) << c.path.toStdString();
}

TEST_F(VaultMaintenanceTest, SweepNeverReachesOutsideTheVaultFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    touch(outside.filePath("orphan.imgenc"));

    removeOrphanFiles(outside.path(), { "imgenc" }, {});
    // The path starts with the vault folder as text but resolves to its parent, so comparing the
    // beginnings of unresolved paths would let it through.
    removeOrphanFiles(AppPaths::vaultDir() + "/../" + QFileInfo(AppPaths::vaultDir()).fileName() + "/..", { "imgenc" },
                      {});
    EXPECT_TRUE(exists(outside.filePath("orphan.imgenc")));

    // A photo folder that is a link to somewhere else is not swept.
    QDir(photoPath("")).removeRecursively();
    ASSERT_TRUE(QFile::link(outside.path(), vaultPath("Tarnwick")));
    runVaultMaintenance(context, center);
    EXPECT_TRUE(exists(outside.filePath("orphan.imgenc")));

    // Nor is a missing one.
    QFile::remove(vaultPath("Tarnwick"));
    // There is nothing to compare here; the run only has to get through without an exception.
    runVaultMaintenance(context, center);
}

TEST_F(VaultMaintenanceTest, ResyncGivesLiveDocumentsTheirMissingReminders)
{
    // 30 days before 30 June is 31 May, still ahead of the fixed 10 April, so this is the one
    // document that should gain a reminder.
    auto restored = addDocument({}, std::nullopt, "2030-06-30", 30);
    auto scheduled = addDocument({}, std::nullopt, "2030-12-31", 7);
    auto binned = addDocument({}, noon, "2030-06-30", 30);
    // 30 days before 1 May is 1 April, already past at the fixed time, so nothing is scheduled.
    auto past = addDocument({}, std::nullopt, "2030-05-01", 30);
    auto off = addDocument({}, std::nullopt, "2030-06-30", std::nullopt);
    auto noDate = addDocument({}, std::nullopt, "", 30);
    // Differs on purpose from the 24 December that the document's own dates would give, so a
    // reminder scheduled afresh would be noticed.
    const Timestamp earlier = local(2030, 12, 1, 9, 0);
    center.add({ scheduled->reminderIdentifier(), makeReminderContent(), earlier });

    for (int run = 0; run < 2; ++run) {
        runVaultMaintenance(context, center);
        // Lets whatever the run has queued take place, so the second run sees the reminders as the
        // first one left them.
        QCoreApplication::processEvents();
    }

    EXPECT_EQ(center.requestedOptions,
              QList<int> { NotificationCenter::alert | NotificationCenter::sound | NotificationCenter::badge })
        << "asked once, and not again once nothing is missing";
    // The one that was there and the one added. The trashed document, the past date, the one with
    // no lead time and the one with no expiry add none, and the second run adds no duplicate.
    ASSERT_EQ(center.pending.size(), 2);
    EXPECT_EQ(center.pending[0].fireDate, earlier) << "an existing reminder stays as it is";
    EXPECT_EQ(center.pending[1].identifier, restored->reminderIdentifier());
    EXPECT_EQ(center.pending[1].fireDate, local(2030, 5, 31, 9, 0));
}

TEST_F(VaultMaintenanceTest, ResyncSchedulesNothingWithoutPermission)
{
    addDocument({}, std::nullopt, "2030-06-30", 30);
    // The document is one that would get a reminder if permission were given, so an empty list can
    // only come from the refusal.
    center.grants = false;
    runVaultMaintenance(context, center);
    // Without this the check could pass merely because the scheduling had not had its turn yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(center.pending.isEmpty());
}

} // namespace
