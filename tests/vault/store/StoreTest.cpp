#include "common/UuidText.h"
#include "support/ErrorMatchers.h"
#include "support/SmallFileSystem.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <bit>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

std::shared_ptr<PassItem> makeLogin(const char* user, std::shared_ptr<PassGroup> group = nullptr, qint64 order = 0)
{
    return std::make_shared<PassItem>(QByteArray("svc"), std::nullopt, QByteArray(user), QByteArray("pw"),
                                      QByteArray("note"), std::nullopt, std::move(group),
                                      Timestamp::fromReferenceSeconds(1000), std::nullopt, order);
}

std::vector<QByteArray> usernames(const std::vector<std::shared_ptr<PassItem>>& items)
{
    std::vector<QByteArray> names;
    for (const auto& item : items)
        names.push_back(item->encryptedUsername);
    return names;
}

QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Makes every write to the table fail on this connection only, as a full disk or a damaged
// file would, without touching the store file.
void failWritesTo(ModelContainer& container, const char* table)
{
    for (const char* operation : { "INSERT", "UPDATE", "DELETE" }) {
        container.database().exec(std::string("CREATE TEMP TRIGGER fail_") + operation + "_" + table + " BEFORE "
                                  + operation + " ON main.\"" + table
                                  + "\" BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    }
}

void allowWritesTo(ModelContainer& container, const char* table)
{
    for (const char* operation : { "INSERT", "UPDATE", "DELETE" })
        container.database().exec(std::string("DROP TRIGGER temp.fail_") + operation + "_" + table);
}

class StoreTest : public ::testing::Test
{
protected:
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    ModelContext& context = container->mainContext();
};

TEST_F(StoreTest, FetchHasPendingInsertsAndNoPendingRemovalsInStableOrder)
{
    auto a = makeLogin("a");
    auto b = makeLogin("b");
    auto c = makeLogin("c");
    context.insert(a);
    context.insert(b);
    context.insert(c);
    EXPECT_EQ(usernames(context.fetch<PassItem>()), (std::vector<QByteArray> { "a", "b", "c" }));
    context.save();

    auto d = makeLogin("d");
    context.insert(d);
    context.remove(b);
    EXPECT_EQ(usernames(context.fetch<PassItem>()), (std::vector<QByteArray> { "a", "c", "d" }));
    context.save();
    EXPECT_EQ(usernames(context.fetch<PassItem>()), (std::vector<QByteArray> { "a", "c", "d" }));
    EXPECT_EQ(b->modelContext(), nullptr);

    // One object per row: a second fetch hands out the same objects, unsaved edits included.
    a->encryptedNote = "edited";
    const auto again = context.fetch<PassItem>();
    EXPECT_EQ(again.front(), a);
    EXPECT_EQ(again.front()->encryptedNote, QByteArray("edited"));
}

TEST_F(StoreTest, SlicesGiveTheStoredObjectsNewestFirstAsFetchKeepsThem)
{
    std::vector<std::shared_ptr<PassItem>> logins;
    for (const char* name : { "a", "b", "c", "d", "e" }) {
        logins.push_back(makeLogin(name));
        context.insert(logins.back());
    }
    context.save();
    logins[1]->encryptedNote = "edited";
    context.remove(logins[3]);
    auto added = makeLogin("f");
    context.insert(added);

    ModelContext::SliceCursor cursor;
    EXPECT_EQ(usernames(context.fetchSlice<PassItem>(cursor, 2)), (std::vector<QByteArray> { "e" }))
        << "a removal not yet saved is left out";
    EXPECT_FALSE(cursor.done);
    const auto middle = context.fetchSlice<PassItem>(cursor, 2);
    EXPECT_EQ(usernames(middle), (std::vector<QByteArray> { "c", "b" }));
    EXPECT_EQ(middle[1], logins[1]) << "the object the context holds, unsaved edits included";
    EXPECT_EQ(middle[1]->encryptedNote, QByteArray("edited"));
    EXPECT_EQ(usernames(context.fetchSlice<PassItem>(cursor, 2)), (std::vector<QByteArray> { "a" }));
    EXPECT_TRUE(cursor.done);
    EXPECT_TRUE(context.fetchSlice<PassItem>(cursor, 2).empty());
    EXPECT_EQ(context.fetchInserted<PassItem>(), std::vector<std::shared_ptr<PassItem>> { added });
    EXPECT_EQ(context.fetch<PassItem>().front(), logins[0]) << "one object per row, whichever read made it";
}

TEST_F(StoreTest, RemovingAnUnsavedInsertDropsIt)
{
    auto a = makeLogin("a");
    context.insert(a);
    context.remove(a);
    EXPECT_TRUE(context.fetch<PassItem>().empty());
    EXPECT_FALSE(context.hasChanges());
}

TEST_F(StoreTest, HasChangesAndDidSaveFollowTheUnitOfWork)
{
    QSignalSpy saved(&context, &ModelContext::didSave);
    EXPECT_FALSE(context.hasChanges());
    context.save();
    EXPECT_EQ(saved.count(), 0) << "nothing to save, nothing to announce";

    auto a = makeLogin("a");
    context.insert(a);
    EXPECT_TRUE(context.hasChanges());
    context.save();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(saved.count(), 1);

    a->order = 4;
    EXPECT_TRUE(context.hasChanges());
    a->order = 0;
    EXPECT_FALSE(context.hasChanges()) << "a value set back to the saved one is no change";
    context.remove(a);
    EXPECT_TRUE(context.hasChanges());
    context.save();
    EXPECT_EQ(saved.count(), 2);
}

TEST_F(StoreTest, FailedSaveWritesNothingAndRollbackRestoresEverything)
{
    auto home = std::make_shared<PassGroup>(QByteArray("home"));
    auto work = std::make_shared<PassGroup>(QByteArray("work"));
    auto kept = makeLogin("kept", home, 0);
    auto removed = makeLogin("removed", home, 1);
    context.insert(kept);
    context.insert(removed);
    context.insert(work);
    context.save();

    QSignalSpy saved(&context, &ModelContext::didSave);
    // Values, a link, an insert and a removal; then a save that fails on the last table written.
    kept->encryptedPassword = "changed";
    kept->order = 9;
    kept->group = work;
    auto added = makeLogin("added");
    context.insert(added);
    context.remove(removed);
    auto newGroup = std::make_shared<PassGroup>(QByteArray("new"));
    removed->group = newGroup;
    failWritesTo(*container, "PassItem");

    EXPECT_TRUE(throwsCase<StoreError>([&] { context.save(); }, StoreError::saveFailed));
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(context.hasChanges()) << "the changes wait for the caller to roll back";

    // Nothing of the transaction reached the store, not even the group written first.
    SQLite::Statement groups(container->database(), "SELECT count(*) FROM PassGroup");
    groups.executeStep();
    EXPECT_EQ(groups.getColumn(0).getInt(), 2);

    QSignalSpy rolledBack(&context, &ModelContext::didRollback);
    context.rollback();
    EXPECT_EQ(rolledBack.count(), 1);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(kept->encryptedPassword, QByteArray("pw"));
    EXPECT_EQ(kept->order, 0);
    EXPECT_EQ(kept->group, home);
    EXPECT_EQ(removed->group, home);
    EXPECT_EQ(usernames(context.fetch<PassItem>()), (std::vector<QByteArray> { "kept", "removed" }));
    EXPECT_EQ(added->modelContext(), nullptr);
    EXPECT_EQ(context.fetch<PassGroup>().size(), 2u) << "the group taken along by the failed save is gone";

    // A later save of something else commits only that.
    allowWritesTo(*container, "PassItem");
    work->order = 3;
    context.save();
    auto reopened = std::make_shared<ModelContext>(container->sharedDatabase());
    const auto items = reopened->fetch<PassItem>();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->encryptedPassword, QByteArray("pw"));
    EXPECT_EQ(UuidText::format(items[0]->group->id), UuidText::format(home->id));
}

TEST_F(StoreTest, RemovingAGroupLeavesItsRecordsUngrouped)
{
    auto group = std::make_shared<NoteGroup>(QByteArray("g"));
    auto note = std::make_shared<Note>(QByteArray("title"), QByteArray("body"), group);
    auto other = std::make_shared<Note>(QByteArray("t2"), QByteArray("b2"), group);
    // The group comes along with the first note that refers to it.
    context.insert(note);
    context.insert(other);
    context.save();
    ASSERT_EQ(context.fetch<NoteGroup>().size(), 1u);

    other->encryptedNote = "edited too";
    context.remove(group);
    context.save();
    EXPECT_EQ(note->group, nullptr);
    EXPECT_EQ(other->group, nullptr);
    EXPECT_FALSE(context.hasChanges());

    // Rows this context never loaded are cleared by the store itself.
    ModelContext fresh(container->sharedDatabase());
    for (const auto& n : fresh.fetch<Note>())
        EXPECT_EQ(n->group, nullptr);
    EXPECT_TRUE(fresh.fetch<NoteGroup>().empty());
}

TEST_F(StoreTest, ADeletedGroupIsNeverBroughtBackByALaterSave)
{
    const auto groupRows = [&] { return container->database().execAndGet("SELECT count(*) FROM PassGroup").getInt(); };
    const auto storedGroupRowIDs = [&] {
        std::vector<std::string> ids;
        SQLite::Statement query(container->database(), "SELECT groupRowID FROM PassItem ORDER BY rowid");
        while (query.executeStep())
            ids.push_back(query.getColumn(0).isNull() ? "NULL" : query.getColumn(0).getString());
        return ids;
    };

    auto group = std::make_shared<PassGroup>(QByteArray("gone"));
    auto member = makeLogin("member", group);
    auto other = makeLogin("other");
    context.insert(member);
    context.insert(other);
    context.save();
    context.remove(group);
    context.save();
    ASSERT_EQ(groupRows(), 0);

    // A screen still holding the deleted group puts a record into it, and makes a new one in it.
    other->group = group;
    auto added = makeLogin("added", group);
    context.insert(added);
    context.save();
    EXPECT_EQ(groupRows(), 0) << "the deleted group came back";
    EXPECT_EQ(other->group, nullptr);
    EXPECT_EQ(added->group, nullptr);
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(storedGroupRowIDs(), (std::vector<std::string> { "NULL", "NULL", "NULL" }));

    // Deleted through another context: this one finds the row gone on its next fetch.
    auto shared = std::make_shared<PassGroup>(QByteArray("shared"));
    member->group = shared;
    context.save();
    ModelContext elsewhere(container->sharedDatabase());
    elsewhere.remove(elsewhere.fetch<PassGroup>().front());
    elsewhere.save();
    ASSERT_EQ(context.fetch<PassItem>().size(), 3u);
    member->order = 7;
    context.save();
    EXPECT_EQ(groupRows(), 0) << "the group deleted elsewhere came back";
    EXPECT_EQ(member->group, nullptr);
    EXPECT_EQ(storedGroupRowIDs(), (std::vector<std::string> { "NULL", "NULL", "NULL" }));

    // Inserting a deleted group on purpose still stores it again.
    context.insert(group);
    added->group = group;
    context.save();
    EXPECT_EQ(groupRows(), 1);
    EXPECT_EQ(added->group, group);
}

TEST_F(StoreTest, RemoveAllOfATypeTouchesOnlyThatType)
{
    context.insert(makeLogin("a"));
    context.insert(makeLogin("b"));
    context.insert(std::make_shared<Note>(std::nullopt, QByteArray("body")));
    context.save();
    context.insert(makeLogin("c"));

    context.removeAll<PassItem>();
    EXPECT_TRUE(context.fetch<PassItem>().empty());
    context.rollback();
    EXPECT_EQ(context.fetch<PassItem>().size(), 2u);

    context.removeAll<PassItem>();
    context.save();
    EXPECT_TRUE(context.fetch<PassItem>().empty());
    EXPECT_EQ(context.fetch<Note>().size(), 1u);
}

TEST_F(StoreTest, AnObjectBelongsToOneContext)
{
    auto a = makeLogin("a");
    context.insert(a);
    ModelContext other(container->sharedDatabase());
    EXPECT_TRUE(throwsCase<StoreError>([&] { other.insert(a); }, StoreError::foreignObject));
}

class StoreFileTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Vault.sqlite"));
};

TEST_F(StoreFileTest, ReopeningGivesTheSameRecordsWithExactDates)
{
    // -0.0 is left out: the store keeps integral values as integers, so it reads back as 0.0, the
    // same moment.
    const double dates[] = { 0.0,
                             1e-300,
                             7.999999999999999e8,
                             -978307200.123456789,
                             1.5e9 + 0.1,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min() };
    QUuid groupID;
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        auto& context = container->mainContext();
        auto group = std::make_shared<DocumentGroup>(std::nullopt, Timestamp::fromReferenceSeconds(dates[4]), 2);
        group->name = QStringLiteral("Legacy ✓");
        groupID = group->id;
        for (double date : dates) {
            auto doc = std::make_shared<DocumentItem>(
                QStringLiteral("ID Card"), QByteArray("n"), QByteArray(), QByteArray("\0x", 2), QStringLiteral("front"),
                QStringLiteral("back"), QStringList { "p1", "", "p3" }, 30, Timestamp::fromReferenceSeconds(date),
                Timestamp::fromReferenceSeconds(date / 3), 5);
            doc->group = group;
            context.insert(doc);
        }
        auto album = std::make_shared<PhotoAlbum>();
        auto photo = std::make_shared<PhotoItem>(QByteArray("name"), QStringLiteral("img"), QStringLiteral("thumb"),
                                                 std::numeric_limits<qint64>::max(), 4032, 3024);
        photo->album = album;
        context.insert(photo);
        context.save();
    }

    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto& context = container->mainContext();
    const auto docs = context.fetch<DocumentItem>();
    ASSERT_EQ(docs.size(), std::size(dates));
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const auto& doc = *docs[i];
        EXPECT_EQ(std::bit_cast<quint64>(doc.createdAt.referenceSeconds()), std::bit_cast<quint64>(dates[i])) << i;
        EXPECT_EQ(std::bit_cast<quint64>(doc.deletedAt->referenceSeconds()), std::bit_cast<quint64>(dates[i] / 3));
        EXPECT_EQ(doc.kindRawValue, QStringLiteral("ID Card"));
        EXPECT_EQ(doc.encryptedIDNumber, QByteArray());
        EXPECT_EQ(doc.encryptedExpiryDate, QByteArray("\0x", 2));
        EXPECT_EQ(doc.backImageFileName, QStringLiteral("back"));
        EXPECT_EQ(doc.imageFileNames, (QStringList { "p1", "", "p3" }));
        EXPECT_EQ(doc.reminderDaysBefore, 30);
        EXPECT_EQ(doc.order, 5);
        ASSERT_TRUE(doc.group);
        EXPECT_EQ(doc.group, docs[0]->group) << "one group object for all its records";
        EXPECT_EQ(doc.group->id, groupID);
        EXPECT_EQ(doc.group->name, QStringLiteral("Legacy ✓"));
        EXPECT_FALSE(doc.group->encryptedName.has_value());
    }
    const auto photos = context.fetch<PhotoItem>();
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos[0]->byteCount, std::numeric_limits<qint64>::max());
    EXPECT_EQ(photos[0]->pixelWidth, 4032);
    ASSERT_TRUE(photos[0]->album);
    EXPECT_EQ(photos[0]->album->encryptedName, QByteArray());
    EXPECT_FALSE(context.hasChanges());
}

// A worker's own reading gives what the store holds as fetch orders it, groups shared as the
// store shares them, and nothing a context holds unsaved.
TEST_F(StoreFileTest, AWorkersConnectionReadsWhatIsSaved)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto& context = container->mainContext();
    auto work = std::make_shared<PassGroup>(QByteArray("work"));
    for (const char* user : { "first", "second", "third" })
        context.insert(makeLogin(user, work));
    context.insert(makeLogin("ungrouped"));
    context.save();
    context.fetch<PassItem>()[1]->encryptedUsername = QByteArray("changed, not saved");
    context.insert(makeLogin("inserted, not saved"));

    SQLite::Database connection(path.toStdString(), SQLite::OPEN_READONLY);
    const auto items = ModelContext::readStored<PassItem>(connection);
    EXPECT_EQ(usernames(items), (std::vector<QByteArray> { "first", "second", "third", "ungrouped" }));
    ASSERT_TRUE(items[0]->group);
    EXPECT_EQ(items[0]->group, items[2]->group) << "one group object for all its records";
    EXPECT_EQ(items[0]->group->id, work->id);
    EXPECT_EQ(items[0]->group->encryptedName, QByteArray("work"));
    EXPECT_FALSE(items[3]->group);
    EXPECT_EQ(items[0]->modelContext(), nullptr);
    EXPECT_EQ(context.fetch<PassItem>()[1]->encryptedUsername, QByteArray("changed, not saved"))
        << "the context's objects are left alone";
}

TEST_F(StoreFileTest, FailedSaveLeavesTheFileAsItWas)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto& context = container->mainContext();
    auto item = makeLogin("before");
    context.insert(item);
    context.save();

    item->encryptedUsername = "after";
    context.insert(makeLogin("new"));
    failWritesTo(*container, "PassItem");
    EXPECT_THROW(context.save(), StoreError);

    // Another connection, as the next launch would see the file.
    SQLite::Database reader(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement rows(reader, "SELECT encryptedUsername FROM PassItem");
    std::vector<std::string> stored;
    while (rows.executeStep())
        stored.push_back(rows.getColumn(0).getString());
    EXPECT_EQ(stored, std::vector<std::string> { "before" });
}

// A disk with no room left: opening the store, and saving to it, say so rather than naming an
// input/output error.
TEST_F(StoreFileTest, AFullDiskIsSaidToBeFull)
{
    const SmallFileSystem disk(dir.path(), 512 * 1024);
    if (!disk.skipReason.isEmpty())
        GTEST_SKIP() << disk.skipReason.toStdString();
    const auto expectFull = [](const std::function<void()>& step, StoreError::Code code) {
        try {
            step();
            ADD_FAILURE() << "no failure";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), code);
            EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("the disk is full")))
                << e.localizedDescription().toStdString();
        }
    };
    {
        auto container = makeVaultContainer(ModelConfiguration::atPath(path));
        container->mainContext().insert(makeLogin("kept"));
        container->mainContext().save();
    }
    disk.fill();
    expectFull([&] { makeVaultContainer(ModelConfiguration::atPath(path)); }, StoreError::openFailed);

    // Room enough to open it, none to save much.
    QFile::remove(dir.filePath(QStringLiteral("filler")));
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    disk.fill();
    auto& context = container->mainContext();
    const std::string large(4096, 'x');
    for (int i = 0; i < 64; ++i)
        context.insert(makeLogin(large.c_str()));
    expectFull([&] { context.save(); }, StoreError::saveFailed);
}

TEST_F(StoreFileTest, StoreFileIsPrivateAndInWalMode)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    EXPECT_EQ(QFile::permissions(path) & 0x0077, 0) << "no access for group or others";
    SQLite::Statement mode(container->database(), "PRAGMA journal_mode");
    mode.executeStep();
    EXPECT_EQ(mode.getColumn(0).getString(), "wal");
    SQLite::Statement keys(container->database(), "PRAGMA foreign_keys");
    keys.executeStep();
    EXPECT_EQ(keys.getColumn(0).getInt(), 1);
}

TEST_F(StoreFileTest, DefaultStoreLivesInTheGroupFolder)
{
    // The test home has no ~/.local/share yet; a user's home has one.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    auto container = makeVaultContainer();
    EXPECT_TRUE(container->configuration().path.endsWith(QStringLiteral("/Moravelle/Group/Vault.sqlite")))
        << container->configuration().path.toStdString();
    EXPECT_TRUE(QFile::exists(container->configuration().path));
}

TEST_F(StoreFileTest, StoreOfAnotherVersionIsRefusedAndLeftUnchanged)
{
    {
        makeVaultContainer(ModelConfiguration::atPath(path))->mainContext().insert(makeLogin("a"));
    }
    {
        SQLite::Database raw(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("UPDATE Metadata SET value = '2.0.0' WHERE key = 'schemaVersion'");
    }
    const QByteArray before = fileHash(path);
    ASSERT_FALSE(before.isEmpty());

    try {
        makeVaultContainer(ModelConfiguration::atPath(path));
        FAIL() << "opened a store of another version";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.code(), StoreError::incompatibleVersion);
        EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("2.0.0")));
    }
    EXPECT_EQ(fileHash(path), before);
}

TEST_F(StoreFileTest, ForeignFilesAreRefused)
{
    const QString other = dir.filePath(QStringLiteral("other.sqlite"));
    {
        SQLite::Database raw(QFile::encodeName(other).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        raw.exec("CREATE TABLE t (x)");
    }
    const QByteArray before = fileHash(other);
    EXPECT_TRUE(throwsCase<StoreError>([&] { makeVaultContainer(ModelConfiguration::atPath(other)); },
                                       StoreError::notAVaultStore));
    EXPECT_EQ(fileHash(other), before);

    const QString text = dir.filePath(QStringLiteral("text.sqlite"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_TRUE(throwsCase<StoreError>([&] { makeVaultContainer(ModelConfiguration::atPath(text)); },
                                       StoreError::notAVaultStore));

    EXPECT_TRUE(throwsCase<StoreError>(
        [&] { makeVaultContainer(ModelConfiguration::atPath(dir.filePath(QStringLiteral("missing/x.sqlite")))); },
        StoreError::openFailed));
}

// The store and its journals must stay in the private folder: a link is refused whatever it
// points at, and nothing is written where it points.
TEST_F(StoreFileTest, AStoreFileThatIsASymbolicLinkIsRefused)
{
    QTemporaryDir elsewhere;
    const QString existing = elsewhere.filePath(QStringLiteral("existing.sqlite"));
    {
        makeVaultContainer(ModelConfiguration::atPath(existing))->mainContext().insert(makeLogin("a"));
    }
    const QByteArray before = fileHash(existing);
    const QStringList targets { existing, elsewhere.filePath(QStringLiteral("missing.sqlite")) };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const QString link = dir.filePath(QFileInfo(target).fileName());
        ASSERT_TRUE(QFile::link(target, link));
        const QStringList entries = QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden);
        try {
            makeVaultContainer(ModelConfiguration::atPath(link));
            FAIL() << "opened a store through a symbolic link";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), StoreError::symbolicLink);
            EXPECT_TRUE(e.localizedDescription().contains(QStringLiteral("symbolic link")));
        }
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), entries) << "no file or journal";
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    EXPECT_EQ(fileHash(existing), before);
}

TEST_F(StoreFileTest, InMemoryStoresKeepNothing)
{
    {
        auto container = makeVaultContainer(ModelConfiguration::inMemory());
        container->mainContext().insert(makeLogin("a"));
        container->mainContext().save();
    }
    auto container = makeVaultContainer(ModelConfiguration::inMemory());
    EXPECT_TRUE(container->mainContext().fetch<PassItem>().empty());
}

} // namespace
