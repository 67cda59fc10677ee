/*
 * Drives AudioLibrary against a real folder of sealed lists and compares the outcome as one line
 * of text, in memory and as a second library reads it from disk. The fixture writes five list
 * files and one audio file per item, then loads them; a test changes the library and looks at the
 * lists, at the raw bytes of the files, or at both. Failures are provoked with a folder in place
 * of a list, a file size limit, a cleared key or damaged bytes. The common rule is that a refused
 * or failed change loses no entry on disk.
 */
#include "vault/files/AudioLibrary.h"

#include "common/Clock.h"
#include "common/UuidText.h"
#include "support/AudioTestSupport.h"
#include "support/ErrorMatchers.h"
#include "support/FileSizeLimit.h"
#include "vault/files/AudioListError.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/store/StoreError.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace {

using namespace AudioTestSupport;

// The fixture pins the clock to this moment, so a date of deletion can be compared for equality.
const Timestamp fixedNow = Timestamp::fromReferenceSeconds(760000000.25);

// Snapshots look at these files alone. A list file left out here could be written without any test
// that expects "nothing written" noticing it.
const QStringList allFiles { AudioLibrary::recordingsFile, AudioLibrary::othersFile,
                             AudioLibrary::deletedRecordingsFile, AudioLibrary::deletedOthersFile,
                             AudioLibrary::groupsFile };

// A folder in place of a list file: reading it fails, and nothing can be renamed over it.
class BlockedFile
{
public:
    // Reads the old content before the file goes, so that the destructor can put it back.
    explicit BlockedFile(const QString& name)
        : m_path(vaultPath(name))
        , m_saved(readFile(m_path))
    {
        QFile::remove(m_path);
        // The inner folder keeps the blocking one from being empty, so a rename cannot replace it
        // and a plain rmdir cannot remove it.
        QDir().mkpath(m_path + QLatin1String("/inside"));
    }
    // Restores the bytes from before the block, so comparisons with an earlier snapshot work again
    // once the scope ends. The folder has to go first, because no file can be written under its
    // name until then.
    ~BlockedFile()
    {
        QDir(m_path).removeRecursively();
        writeFile(m_path, m_saved);
    }

private:
    // Must stay declared before m_saved: members are initialized in this order, and m_saved is
    // read from this path.
    QString m_path;
    QByteArray m_saved;
};

// Each call draws a new id, so two items with the same title are still different items. The date
// is given in reference seconds, and without one the item counts as live.
AudioItem item(const QString& title, std::optional<QString> group = {}, std::optional<double> deletedAt = {})
{
    AudioItem result;
    result.id = UuidText::random();
    result.title = title;
    result.duration = 1.0;
    result.groupID = std::move(group);
    if (deletedAt)
        result.deletedAt = Timestamp::fromReferenceSeconds(*deletedAt);
    return result;
}

// Items are named by their titles, groups by their names, to keep the table readable.
QString describe(const QList<AudioItem>& items, const QList<AudioGroup>& groups)
{
    // The form is title, then a colon and the group's name if it has one, then a star if it has a
    // date of deletion. B in group G1 becomes "B:G1", and "B:G1*" once deleted.
    QStringList parts;
    for (const AudioItem& i : items) {
        QString text = i.title;
        if (i.groupID) {
            const auto g
                = std::find_if(groups.begin(), groups.end(), [&](const AudioGroup& g) { return g.id == *i.groupID; });
            text += QLatin1Char(':') + (g != groups.end() ? g->name : QStringLiteral("gone"));
        }
        if (i.deletedAt)
            text += QLatin1Char('*');
        parts.append(text);
    }
    return parts.join(QLatin1Char(','));
}

// Shows the position in the list and the stored order number side by side, as in "G0=0,G5=5",
// because the two can change separately.
QString describe(const QList<AudioGroup>& groups)
{
    QStringList parts;
    for (const AudioGroup& g : groups)
        parts.append(g.name + QLatin1Char('=') + QString::number(g.order));
    return parts.join(QLatin1Char(','));
}

// All five lists as one line; an item whose group no longer exists shows "gone".
QString describe(const AudioLibrary& library)
{
    const auto& groups = library.groups();
    // The strings go in with one arg() call, so a percent sign inside a title is not taken for a
    // placeholder.
    return QStringLiteral("rec[%1] oth[%2] drec[%3] doth[%4] grp[%5]")
        .arg(describe(library.recordings(), groups), describe(library.others(), groups),
             describe(library.deletedRecordings(), groups), describe(library.deletedOthers(), groups),
             describe(groups));
}

// Keeps the raw sealed bytes rather than the decoded lists. Every seal draws a fresh nonce, so
// even a rewrite with the same content shows up as a change.
QMap<QString, QByteArray> snapshotFiles()
{
    QMap<QString, QByteArray> files;
    for (const QString& name : allFiles)
        files[name] = readFile(vaultPath(name));
    return files;
}

// Names the files whose bytes differ from the snapshot, in the order of allFiles.
QStringList changedFiles(const QMap<QString, QByteArray>& before)
{
    QStringList changed;
    for (const QString& name : allFiles) {
        if (readFile(vaultPath(name)) != before[name])
            changed.append(name);
    }
    return changed;
}

// Starting point of the tests: three groups, three recordings, two others and one deleted item of
// each kind. The lists kept here are the test's own copies and do not follow what the library
// does.
class AudioLibraryTest : public VaultFolderTest
{
protected:
    void SetUp() override
    {
        // Comes first because the lists saved below are sealed with the vault key, which nothing
        // in this method stores.
        VaultFolderTest::SetUp();
        Clock::setFixedNow(fixedNow);
        // The gap between orders 1 and 5 tells "greatest order plus one" from "number of groups":
        // a new group must get 6, not 3.
        groups = { { UuidText::random(), QStringLiteral("G0"), 0, Timestamp::fromReferenceSeconds(1) },
                   { UuidText::random(), QStringLiteral("G1"), 1, Timestamp::fromReferenceSeconds(2) },
                   { UuidText::random(), QStringLiteral("G5"), 5, Timestamp::fromReferenceSeconds(3) } };
        const QString g1 = groups[1].id;
        recordings = { item(QStringLiteral("A")), item(QStringLiteral("B"), g1), item(QStringLiteral("C")) };
        others = { item(QStringLiteral("O1"), g1), item(QStringLiteral("O2")) };
        // The deleted recording keeps its group, which lets tests see what happens to it when that
        // group is renamed or deleted.
        deletedRecordings = { item(QStringLiteral("DR"), g1, 100) };
        deletedOthers = { item(QStringLiteral("DO"), {}, 200) };
        saveEncryptedJSONList(recordings, AudioLibrary::recordingsFile);
        saveEncryptedJSONList(others, AudioLibrary::othersFile);
        saveEncryptedJSONList(deletedRecordings, AudioLibrary::deletedRecordingsFile);
        saveEncryptedJSONList(deletedOthers, AudioLibrary::deletedOthersFile);
        saveEncryptedJSONList(groups, AudioLibrary::groupsFile);
        // The audio files hold readable text rather than sealed data. That is enough for tests
        // that ask whether a file exists, and audioData() must refuse them.
        for (const auto& list : { recordings, others, deletedRecordings, deletedOthers }) {
            for (const AudioItem& i : list)
                writeFile(*AudioLibrary::fileURL(i.id), "sealed audio of " + i.title.toUtf8());
        }
        // The library is a member and exists before these files do, so it has to read them now.
        // When a test calls SetUp() again, this also drops what the previous case left in memory.
        library.reload();
    }
    void TearDown() override
    {
        // The fixed time is global, so it must be lifted or later tests would run with a stopped
        // clock.
        Clock::setFixedNow(std::nullopt);
        VaultFolderTest::TearDown();
    }

    // Reads the files with a second library, so the result cannot come from what the tested one
    // holds in memory.
    static QString diskState()
    {
        AudioLibrary fresh;
        fresh.reload();
        return describe(fresh);
    }

    QList<AudioGroup> groups;
    QList<AudioItem> recordings, others, deletedRecordings, deletedOthers;
    AudioLibrary library;
};

// Reads as: recording B and other O1 are in G1, the deleted recording DR still names G1, and the
// deleted other DO has no group.
const QString initialState = QStringLiteral("rec[A,B:G1,C] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]");

TEST_F(AudioLibraryTest, EachOperationChangesTheListsAndWritesTheirFiles)
{
    ASSERT_EQ(describe(library), initialState);
    const QString rec = AudioLibrary::recordingsFile, oth = AudioLibrary::othersFile,
                  drec = AudioLibrary::deletedRecordingsFile, doth = AudioLibrary::deletedOthersFile,
                  grp = AudioLibrary::groupsFile;

    // The operations capture the fixture, not ids. SetUp() draws new ids for each case, and the
    // lambda looks them up when it runs, after that call.
    struct Case
    {
        const char* name;
        std::function<void(AudioLibrary&)> operation;
        // Compared twice, with the lists in memory and with those on disk.
        QString expected;
        // The exact set of files rewritten, not just those whose content differs. Deleting an item
        // for good rewrites both trash lists although it leaves just one, and reordering groups by
        // unknown ids rewrites an unchanged list.
        QStringList written;
    };
    const Case cases[] = {
        { "update a recording",
          [&](AudioLibrary& l) { l.updateItem(recordings[0].id, "A2", groups[2].id); },
          "rec[A2:G5,B:G1,C] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { rec } },
        { "update keeps the title as given",
          [&](AudioLibrary& l) { l.updateItem(others[1].id, " O 2 ", std::nullopt); },
          "rec[A,B:G1,C] oth[O1:G1, O 2 ] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { oth } },
        { "update ungroups",
          [&](AudioLibrary& l) { l.updateItem(recordings[1].id, "B", std::nullopt); },
          "rec[A,B,C] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { rec } },
        { "update skips the trash",
          [&](AudioLibrary& l) { l.updateItem(deletedRecordings[0].id, "X", {}); },
          initialState,
          {} },
        { "update unknown id", [&](AudioLibrary& l) { l.updateItem(UuidText::random(), "X", {}); }, initialState, {} },
        { "move to a group",
          [&](AudioLibrary& l) { l.moveItem(others[1].id, groups[0].id); },
          "rec[A,B:G1,C] oth[O1:G1,O2:G0] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { oth } },
        { "delete a recording",
          [&](AudioLibrary& l) { l.setDeleted(recordings[1].id, true); },
          "rec[A,C] oth[O1:G1,O2] drec[DR:G1*,B:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { rec, drec } },
        { "delete an other",
          [&](AudioLibrary& l) { l.setDeleted(others[0].id, true); },
          "rec[A,B:G1,C] oth[O2] drec[DR:G1*] doth[DO*,O1:G1*] grp[G0=0,G1=1,G5=5]",
          { oth, doth } },
        { "restore to the end",
          [&](AudioLibrary& l) { l.setDeleted(deletedRecordings[0].id, false); },
          "rec[A,B:G1,C,DR:G1] oth[O1:G1,O2] drec[] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { rec, drec } },
        { "delete what is deleted",
          [&](AudioLibrary& l) { l.setDeleted(deletedOthers[0].id, true); },
          initialState,
          {} },
        { "restore what is live", [&](AudioLibrary& l) { l.setDeleted(recordings[0].id, false); }, initialState, {} },
        { "delete for good",
          [&](AudioLibrary& l) { l.deletePermanently(deletedOthers[0]); },
          "rec[A,B:G1,C] oth[O1:G1,O2] drec[DR:G1*] doth[] grp[G0=0,G1=1,G5=5]",
          { drec, doth } },
        { "reorder: display B,A,C",
          [&](AudioLibrary& l) {
              // The display runs opposite to the stored order, so a displayed B,A,C is stored as
              // C,A,B.
              l.reorder({ recordings[1], recordings[0], recordings[2] });
          },
          "rec[C,A,B:G1] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { rec } },
        { "reorder across kinds",
          [&](AudioLibrary& l) {
              // Names one of three recordings and one of two others; neither list changes and
              // neither file is written.
              l.reorder({ recordings[0], others[0] });
          },
          initialState,
          {} },
        { "reorder others only",
          [&](AudioLibrary& l) {
              // The displayed O2,O1 is stored as O1,O2, the order already there, yet the file is
              // written. C, one of three recordings, leaves its own list alone.
              l.reorder({ others[1], others[0], recordings[2] });
          },
          "rec[A,B:G1,C] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]",
          { oth } },
        { "create a group",
          [&](AudioLibrary& l) { l.createGroup(" \n Talks \t"); },
          "rec[A,B:G1,C] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5,Talks=6]",
          { grp } },
        { "create a blank group", [&](AudioLibrary& l) { l.createGroup(" \n "); }, initialState, {} },
        { "rename to empty",
          [&](AudioLibrary& l) { l.renameGroup(groups[1].id, ""); },
          "rec[A,B:,C] oth[O1:,O2] drec[DR:*] doth[DO*] grp[G0=0,=1,G5=5]",
          { grp } },
        { "rename unknown", [&](AudioLibrary& l) { l.renameGroup(UuidText::random(), "X"); }, initialState, {} },
        { "reorder groups",
          [&](AudioLibrary& l) {
              // Known groups take their position in the argument: G5 gets 0 and G0 gets 1. The
              // unknown id is ignored, and G1, which is not named, keeps its 1 and comes after G0
              // despite the tie.
              l.reorderGroups({ groups[2].id, groups[0].id, "nothing" });
          },
          "rec[A,B:G1,C] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G5=0,G0=1,G1=1]",
          { grp } },
        { "reorder groups by unknown ids",
          [&](AudioLibrary& l) { l.reorderGroups({ "nothing" }); },
          initialState,
          { grp } },
        { "delete a group",
          [&](AudioLibrary& l) { l.deleteGroup(groups[1].id); },
          "rec[A,B,C] oth[O1,O2] drec[DR:gone*] doth[DO*] grp[G0=0,G5=5]",
          { rec, oth, grp } },
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the untouched starting state, so the fixture is rebuilt inside the test,
        // on top of the run the framework makes itself.
        SetUp();
        // Has to follow SetUp(), which rewrites every list file.
        const auto before = snapshotFiles();
        c.operation(library);
        EXPECT_EQ(describe(library), c.expected);
        EXPECT_EQ(diskState(), c.expected) << "on disk";
        auto written = changedFiles(before);
        auto expectedWritten = c.written;
        // Both sides are sorted because the table and allFiles name the files in different orders;
        // what counts is which were written.
        written.sort();
        expectedWritten.sort();
        EXPECT_EQ(written, expectedWritten);
        TearDown();
    }
}

TEST_F(AudioLibraryTest, DatesOfDeletionAndTheRecentlyDeletedOrder)
{
    library.setDeleted(recordings[0].id, true);
    EXPECT_EQ(library.deletedRecordings().last().deletedAt, fixedNow);
    // Restoring removes the date and appends the item, so A is now the last recording and not the
    // first as before.
    library.setDeleted(recordings[0].id, false);
    EXPECT_FALSE(library.recordings().last().deletedAt);
    EXPECT_EQ(library.recordings().last().id, recordings[0].id);

    // The dates interleave across the two trash files, so a merge that merely joined the lists
    // would give 10, 30, 20.
    saveEncryptedJSONList(QList<AudioItem> { item("10", {}, 10), item("none"), item("30", {}, 30) },
                          AudioLibrary::deletedRecordingsFile);
    saveEncryptedJSONList(QList<AudioItem> { item("20", {}, 20), item("also none") }, AudioLibrary::deletedOthersFile);
    library.reload();
    // Newest first across both kinds. Items without a date come last in their stored order,
    // recordings ahead of others.
    EXPECT_EQ(describe(library.deletedItems(), {}), QStringLiteral("30*,20*,10*,none,also none"));
}

TEST_F(AudioLibraryTest, AddingSealsTheAudioAndAppendsARecording)
{
    QSignalSpy changed(&library, &AudioLibrary::recordingsChanged);
    const QByteArray audio = wav(1.5);
    // Pairs what is passed with what must be stored: titles lose surrounding white space, a blank
    // one becomes "New Recording", a NaN duration becomes 0, and with measure set and 0 given the
    // length comes from the audio.
    struct Case
    {
        const char* title;
        double given;
        bool measure;
        const char* storedTitle;
        double duration;
    };
    const Case cases[] = {
        { " \n Word \n", 12.5, false, "Word", 12.5 },
        { " \n\t ", 0, false, "New Recording", 0 },
        { "Imported", 0, true, "Imported", 1.5 },
        { "Given NaN", std::nan(""), false, "Given NaN", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const AudioItem added = library.addRecording(audio, c.title, groups[0].id, c.given, c.measure);
        EXPECT_TRUE(UuidText::parse(added.id));
        EXPECT_EQ(added.id, added.id.toUpper());
        EXPECT_EQ(added.title, QString::fromUtf8(c.storedTitle));
        EXPECT_NEAR(added.duration, c.duration, 0.01);
        EXPECT_EQ(added.groupID, groups[0].id);
        EXPECT_EQ(library.recordings().last().id, added.id);
        EXPECT_EQ(library.audioData(added), audio);
        // Sealing adds 28 bytes, 12 for the nonce and 16 for the tag.
        EXPECT_EQ(library.fileSize(added), audio.size() + 28);
        const QString path = *AudioLibrary::fileURL(added.id);
        EXPECT_EQ(path, AppPaths::vaultDir() + QLatin1Char('/') + added.id + QLatin1String(".audioenc"));
        // The file must not hold the audio as it was passed in.
        EXPECT_NE(readFile(path), audio);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask drops the file type bits. What is left must let the owner read and write and
        // give nobody else access.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // One signal for each of the four recordings added.
    EXPECT_EQ(changed.count(), 4);

    // Bytes that hold no audio are still stored, with no duration.
    const AudioItem junk = library.addRecording("not audio", "Junk", std::nullopt, 0, true);
    EXPECT_EQ(junk.duration, 0.0);

    AudioLibrary fresh;
    fresh.reload();
    EXPECT_EQ(describe(fresh.recordings(), fresh.groups()),
              QStringLiteral("A,B:G1,C,Word:G0,New Recording:G0,Imported:G0,Given NaN:G0,Junk"));
    // Index 5 is "Imported", the one with a measured length. The values are compared exactly, so
    // writing and reading the list must not round it.
    EXPECT_EQ(fresh.recordings()[5].duration, library.recordings()[5].duration);
}

TEST_F(AudioLibraryTest, AudioFilesThatCannotBeReadGiveNothing)
{
    // The id is new, so no audio file exists for it.
    AudioItem missing = item("missing");
    EXPECT_FALSE(library.audioData(missing));
    EXPECT_EQ(library.fileSize(missing), 0);
    // The fixture's files are not sealed.
    EXPECT_FALSE(library.audioData(recordings[0]));

    AudioItem escaping = item("escaping");
    // Ids become file names, so those that would leave the vault folder, name a folder or name
    // nothing get no path, and reading them gives no data and size 0.
    for (const char* id : { "../escape", "", ".", "..", "a/b" }) {
        EXPECT_FALSE(AudioLibrary::fileURL(QString::fromLatin1(id))) << id;
        escaping.id = QString::fromLatin1(id);
        EXPECT_FALSE(library.audioData(escaping));
        EXPECT_EQ(library.fileSize(escaping), 0);
    }
    // Lies outside the vault folder under the name from "../escape". Deleting an item with that id
    // must leave it in place.
    writeFile(AppPaths::dataDir() + QLatin1String("/escape.audioenc"), "outside");
    saveEncryptedJSONList(QList<AudioItem> { escaping }, AudioLibrary::deletedOthersFile);
    escaping.id = QStringLiteral("../escape");
    library.deletePermanently(escaping);
    EXPECT_TRUE(QFile::exists(AppPaths::dataDir() + QLatin1String("/escape.audioenc")));
}

TEST_F(AudioLibraryTest, AddingFailsCleanly)
{
    // Lists the folder anew on each call, so a leftover audio file shows up after any of the
    // failures below.
    const auto audioFiles
        = [] { return QDir(AppPaths::vaultDir()).entryList({ QStringLiteral("*.audioenc") }, QDir::Files); };
    const QStringList filesBefore = audioFiles();
    const auto before = snapshotFiles();

    // Locked: nothing is stored.
    const auto key = currentVaultKey.load();
    currentVaultKey.clear();
    EXPECT_TRUE(
        throwsCase<CryptoError>([&] { library.addRecording(wav(0.1), "t", {}, 0, false); }, CryptoError::keyMissing));
    EXPECT_EQ(audioFiles(), filesBefore);
    // The slot was cleared for the first failure alone; the later ones must fail for their own
    // reasons, not for want of a key.
    currentVaultKey.store(*key);

    // The list cannot be written: the item and its audio file are gone again.
    {
        // The inner scope ends the block before the files are compared with the snapshot, which
        // needs the original list file back.
        BlockedFile blocked(AudioLibrary::recordingsFile);
        EXPECT_TRUE(throwsCase<AudioLibrary::LibraryError>([&] { library.addRecording(wav(0.1), "t", {}, 0, false); },
                                                           AudioLibrary::LibraryError::saveFailed));
        EXPECT_EQ(audioFiles(), filesBefore);
    }
    EXPECT_TRUE(changedFiles(before).isEmpty());
    // The failure left the library with what it could read then, and the blocked list could not be
    // read. Now that it is back, it has to be loaded again.
    library.reload();
    EXPECT_EQ(describe(library), initialState);

    // The audio file cannot be written (a full disk): the error passes through, no list changes.
    {
        FileSizeLimit limit(1024);
        // A second of audio does not fit in 1024 bytes, so the audio file fails before the list is
        // touched. The caller gets the system error itself and not saveFailed.
        EXPECT_THROW(library.addRecording(wav(1.0), "t", {}, 0, false), SystemError);
    }
    EXPECT_EQ(audioFiles(), filesBefore);
    EXPECT_TRUE(changedFiles(before).isEmpty());
    EXPECT_EQ(describe(library), initialState);
}

TEST_F(AudioLibraryTest, AMoveThatCannotBeWrittenNeverLeavesAnItemInNeitherFile)
{
    // Moving an item touches two files. The cases block the list that gains the item and the one
    // that loses it, for deleting and for restoring.
    struct Case
    {
        const char* name;
        bool deleted;
        QString blocked;
        // What the library shows right after the failure: what disk holds, the blocked list
        // unreadable and so empty.
        QString shown;
    };
    const Case cases[] = {
        // The list that gains the item is written first: when it fails, nothing has been written.
        { "delete, trash blocked", true, AudioLibrary::deletedRecordingsFile,
          "rec[A,B:G1,C] oth[O1:G1,O2] drec[] doth[DO*] grp[G0=0,G1=1,G5=5]" },
        // The gaining list was written and the losing one failed: the first write is taken back.
        { "delete, live blocked", true, AudioLibrary::recordingsFile,
          "rec[] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]" },
        { "restore, live blocked", false, AudioLibrary::recordingsFile,
          "rec[] oth[O1:G1,O2] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]" },
        { "restore, trash blocked", false, AudioLibrary::deletedRecordingsFile,
          "rec[A,B:G1,C] oth[O1:G1,O2] drec[] doth[DO*] grp[G0=0,G1=1,G5=5]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Deleting moves B from the live list to the trash, restoring moves DR the other way.
        const QString id = c.deleted ? recordings[1].id : deletedRecordings[0].id;
        // The list that loses the item is the live one for a delete and the trash for a restore.
        // Its bytes are kept from before the block.
        const QByteArray losingBefore
            = readFile(vaultPath(c.deleted ? AudioLibrary::recordingsFile : AudioLibrary::deletedRecordingsFile));
        {
            BlockedFile blocked(c.blocked);
            EXPECT_TRUE(throwsCase<AudioLibrary::LibraryError>([&] { library.setDeleted(id, c.deleted); },
                                                               AudioLibrary::LibraryError::saveFailed));
            EXPECT_EQ(describe(library), c.shown);
            // Applies when the gaining list is the blocked one: the losing file must then be
            // untouched to the byte. If the losing list is blocked, a folder stands in its place
            // and there is nothing to compare.
            if (c.blocked != (c.deleted ? AudioLibrary::recordingsFile : AudioLibrary::deletedRecordingsFile)) {
                EXPECT_EQ(
                    readFile(vaultPath(c.deleted ? AudioLibrary::recordingsFile : AudioLibrary::deletedRecordingsFile)),
                    losingBefore)
                    << "the losing list was written before the gaining one";
            }
        }
        // The block is lifted by now, so this reads all five files. With the live list blocked
        // during a delete, the trash had already gained B, and it must be back to DR alone.
        EXPECT_EQ(diskState(), initialState);
        TearDown();
    }
}

TEST_F(AudioLibraryTest, AnItemCaughtInBothListsIsShownOnceWhereItIsLive)
{
    // Puts B in the trash file while it is still in the live one, as a move would leave it if it
    // stopped between its two writes.
    saveEncryptedJSONList(deletedRecordings + QList<AudioItem> { recordings[1] }, AudioLibrary::deletedRecordingsFile);
    library.reload();
    EXPECT_EQ(describe(library), initialState);
    // The next write of the trash list drops the stray copy.
    library.setDeleted(recordings[0].id, true);
    // The trash holds DR and the newly deleted A. B is gone from it but still live, so dropping
    // the copy lost nothing.
    EXPECT_EQ(diskState(), QStringLiteral("rec[B:G1,C] oth[O1:G1,O2] drec[DR:G1*,A*] doth[DO*] grp[G0=0,G1=1,G5=5]"));
}

TEST_F(AudioLibraryTest, AFailedWriteShowsWhatDiskHoldsAndReportsIt)
{
    const auto before = snapshotFiles();
    struct Case
    {
        const char* name;
        std::function<void()> operation;
    };
    // The cases share one fixture without a reset, since a failed operation must leave everything
    // as it was. A case that leaked a change would also upset those after it.
    const Case cases[] = {
        { "update", [&] { library.updateItem(recordings[0].id, QString(200, u'x'), groups[0].id); } },
        { "create group", [&] { library.createGroup(QString(300, u'g')); } },
        { "delete group", [&] { library.deleteGroup(groups[1].id); } },
        { "reorder",
          [&] {
              library.reorder({ recordings[2], recordings[1], recordings[0] });
          } },
        { "delete for good", [&] { library.deletePermanently(deletedRecordings[0]); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Smaller than any sealed list file: every write fails as on a full disk.
            FileSizeLimit limit(16);
            EXPECT_TRUE(throwsCase<AudioLibrary::LibraryError>(c.operation, AudioLibrary::LibraryError::saveFailed));
        }
        EXPECT_EQ(describe(library), initialState);
        EXPECT_TRUE(changedFiles(before).isEmpty());
    }
    // The audio file of an item whose removal could not be written stays.
    EXPECT_TRUE(QFile::exists(*AudioLibrary::fileURL(deletedRecordings[0].id)));
    EXPECT_EQ(AudioLibrary::LibraryError(AudioLibrary::LibraryError::saveFailed).localizedDescription(),
              QStringLiteral("The audio list could not be saved."));
}

TEST_F(AudioLibraryTest, RefusedChangesWriteNothingAndRemoveNoAudio)
{
    auto largest = groups;
    // No greater order exists in this type, so adding one for a new group would overflow.
    largest[2].order = std::numeric_limits<qint64>::max();
    saveEncryptedJSONList(largest, AudioLibrary::groupsFile);
    library.reload();
    const QString state = describe(library);
    const auto before = snapshotFiles();

    struct Case
    {
        const char* name;
        // Returns the finished check instead of running a bare operation, because the cases expect
        // different types of exception.
        std::function<::testing::AssertionResult()> refused;
    };
    const Case cases[] = {
        { "a live recording deleted for good",
          [&] {
              return throwsCase<AudioLibrary::LibraryError>([&] { library.deletePermanently(recordings[1]); },
                                                            AudioLibrary::LibraryError::notInRecentlyDeleted);
          } },
        { "a live other deleted for good, passed as if it were deleted",
          [&] {
              // Carries a date of deletion although the item is live. The library must go by its
              // own lists and not by what the passed copy says.
              AudioItem stale = others[0];
              stale.deletedAt = fixedNow;
              return throwsCase<AudioLibrary::LibraryError>([&] { library.deletePermanently(stale); },
                                                            AudioLibrary::LibraryError::notInRecentlyDeleted);
          } },
        { "a group after the greatest order",
          [&] { return throwsCase<StoreError>([&] { library.createGroup("New"); }, StoreError::noNextOrder); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.refused());
        EXPECT_EQ(describe(library), state);
        EXPECT_TRUE(changedFiles(before).isEmpty());
        // A refused deletion must leave the audio of every item as well, since the lists alone
        // would not show that a file had gone.
        for (const auto& list : { recordings, others, deletedRecordings, deletedOthers }) {
            for (const AudioItem& i : list)
                EXPECT_TRUE(QFile::exists(*AudioLibrary::fileURL(i.id))) << i.title.toStdString();
        }
    }
    EXPECT_EQ(AudioLibrary::LibraryError(AudioLibrary::LibraryError::notInRecentlyDeleted).localizedDescription(),
              QStringLiteral("Only recordings in Recently Deleted can be deleted permanently."));
}

TEST_F(AudioLibraryTest, ADamagedListIsNeverWrittenOverUntilItReadsAgain)
{
    // Kept so that the same file can be put back at the end.
    const QByteArray goodOthers = readFile(vaultPath(AudioLibrary::othersFile));
    writeFile(vaultPath(AudioLibrary::othersFile), "damaged");
    library.reload();
    // The damaged list shows as empty, which is why a write from memory would wipe out O1 and O2
    // for good.
    EXPECT_EQ(describe(library), QStringLiteral("rec[A,B:G1,C] oth[] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]"));

    const auto before = snapshotFiles();
    // Every operation that would write "others.json" is refused as a whole; the others go on.
    try {
        // Would write recordings, others and groups. The first and last are sound, but writing
        // them without the middle one would leave O1 pointing at a group that no longer exists.
        library.deleteGroup(groups[1].id);
        ADD_FAILURE() << "a damaged list was written";
    } catch (const AudioListError& e) {
        EXPECT_EQ(e.code(), AudioListError::unreadableAudioMetadata);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("The audio list others.json is damaged."));
    }
    // Restoring DO would append it to the damaged list, so the trash must not lose it either.
    EXPECT_TRUE(throwsCase<AudioListError>([&] { library.setDeleted(deletedOthers[0].id, false); },
                                           AudioListError::unreadableAudioMetadata));
    EXPECT_TRUE(changedFiles(before).isEmpty());
    EXPECT_EQ(describe(library), QStringLiteral("rec[A,B:G1,C] oth[] drec[DR:G1*] doth[DO*] grp[G0=0,G1=1,G5=5]"));
    // Touches recordings alone, so one damaged list does not stop work on the others.
    library.updateItem(recordings[0].id, "A2", std::nullopt);
    EXPECT_EQ(changedFiles(before), QStringList { AudioLibrary::recordingsFile });

    // A damaged "recordings.json" refuses new recordings before any audio file is written.
    writeFile(vaultPath(AudioLibrary::recordingsFile), QByteArray(10, 'x'));
    // The library has to notice the damage by reading; until then it would still hold the good
    // list in memory.
    library.reload();
    const auto audioFiles = QDir(AppPaths::vaultDir()).entryList({ QStringLiteral("*.audioenc") });
    EXPECT_TRUE(throwsCase<AudioListError>([&] { library.addRecording(wav(0.1), "t", {}, 0, false); },
                                           AudioListError::unreadableAudioMetadata));
    EXPECT_EQ(QDir(AppPaths::vaultDir()).entryList({ QStringLiteral("*.audioenc") }), audioFiles);
    // The damaged bytes are still there as they were, so whatever can be recovered from them is
    // not lost.
    EXPECT_EQ(readFile(vaultPath(AudioLibrary::recordingsFile)), QByteArray(10, 'x'));

    // Once the file reads again, so does everything else.
    writeFile(vaultPath(AudioLibrary::othersFile), goodOthers);
    // Saves the fixture's own copy, where the first item is still called A. That is why the
    // expected line below has no A2.
    saveEncryptedJSONList(recordings, AudioLibrary::recordingsFile);
    library.reload();
    library.deleteGroup(groups[1].id);
    EXPECT_EQ(diskState(), QStringLiteral("rec[A,B,C] oth[O1,O2] drec[DR:gone*] doth[DO*] grp[G0=0,G5=5]"));
}

TEST_F(AudioLibraryTest, NothingIsWrittenWhileLockedOrBeforeTheListsWereRead)
{
    const auto before = snapshotFiles();

    // Locked: the lists read as empty and every change fails.
    const auto key = currentVaultKey.load();
    currentVaultKey.clear();
    library.reload();
    EXPECT_EQ(describe(library), QStringLiteral("rec[] oth[] drec[] doth[] grp[]"));
    // The missing key is reported ahead of the unread lists, though both would be reason enough to
    // refuse.
    EXPECT_TRUE(throwsCase<CryptoError>([&] { library.createGroup("G"); }, CryptoError::keyMissing));
    // Even an empty order would write the groups file, so it must be refused and not passed over
    // as a change of nothing.
    EXPECT_TRUE(throwsCase<CryptoError>([&] { library.reorderGroups({}); }, CryptoError::keyMissing));

    // Unlocked again, but the cleared lists were not read yet: writing them would lose every entry.
    currentVaultKey.store(*key);
    // Forgets that the lists were read, besides emptying them. The key is back, so this alone
    // makes the next change fail.
    library.clear();
    EXPECT_TRUE(throwsCase<AudioListError>([&] { library.createGroup("G"); }, AudioListError::unreadableAudioMetadata));
    // Never loaded, so it is refused for the same reason as the cleared library.
    AudioLibrary fresh;
    EXPECT_TRUE(throwsCase<AudioListError>([&] { fresh.reorderGroups({}); }, AudioListError::unreadableAudioMetadata));
    EXPECT_TRUE(changedFiles(before).isEmpty());

    // Reading the files makes the lists complete again, and nothing was lost in between.
    library.reload();
    EXPECT_EQ(describe(library), initialState);
}

} // namespace

// Whoever reacts to the first signal of a reload already sees every list as read.
TEST_F(AudioLibraryTest, AReloadSignalsOnlyOnceEveryListIsRead)
{
    // Starts out empty, so a signal sent too early would record a line in which some lists are
    // still missing.
    AudioLibrary fresh;
    QStringList seen;
    for (const auto signal :
         { &AudioLibrary::recordingsChanged, &AudioLibrary::othersChanged, &AudioLibrary::deletedRecordingsChanged,
           &AudioLibrary::deletedOthersChanged, &AudioLibrary::groupsChanged })
        QObject::connect(&fresh, signal, &fresh, [&] { seen.append(describe(fresh)); });
    // The handlers run inside this call, so each recorded line shows the library at the moment of
    // its signal and not after the reload.
    fresh.reload();
    // Without a signal the loop below would check nothing and the test would pass for the wrong
    // reason.
    ASSERT_FALSE(seen.isEmpty());
    for (const QString& state : std::as_const(seen))
        EXPECT_EQ(state, initialState);
}
