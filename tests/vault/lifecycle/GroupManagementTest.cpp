/*
 * Tests creating, renaming, deleting and reordering groups and moving records between them, on an
 * in-memory store. The fixture's add helpers insert and save the starting records, the operation
 * under test gets its ids as text, and the outcome is read through the same main context. The
 * operations save by themselves, so hasChanges() must be false afterwards. Group names are sealed
 * with the current vault key, which the fixture stores before each test and clears after it. Where
 * nothing may change, a dump of the store's rows is compared with an earlier one.
 */
#include "vault/lifecycle/GroupManagement.h"

#include "common/UuidText.h"
#include "support/ErrorMatchers.h"
#include "support/StoreSnapshot.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using StoreSnapshot::allowWritesTo;
using StoreSnapshot::failWritesTo;

namespace {

// A plain copy of a group's opened name and order, so that whole lists can be compared with one
// EXPECT_EQ.
struct GroupInfo
{
    QString name;
    qint64 order;
    bool operator==(const GroupInfo&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GroupInfo. Without it a failed comparison would print raw bytes.
void PrintTo(const GroupInfo& info, std::ostream* out)
{
    *out << '{' << info.name.toStdString() << ", " << info.order << '}';
}

// Gives the text form of an id that the group operations take, for any pointer to a record with an
// id field.
QString id(const auto& object)
{
    return UuidText::format(object->id);
}

class GroupManagementTest : public ::testing::Test
{
protected:
    void SetUp() override { currentVaultKey.store(SymmetricKey::random()); }
    void TearDown() override { currentVaultKey.clear(); }

    // The groups of a section in fetch order, with their opened names.
    std::vector<GroupInfo> groups(VaultSection section)
    {
        std::vector<GroupInfo> result;
        // A generic lambda, because each fetch returns a list of a different group type.
        const auto add = [&](const auto& list) {
            for (const auto& group : list)
                result.push_back({ group->decryptedName(), group->order });
        };
        switch (section) {
        case VaultSection::passwords:
            add(context.fetch<PassGroup>());
            break;
        case VaultSection::notes:
            add(context.fetch<NoteGroup>());
            break;
        case VaultSection::documents:
            add(context.fetch<DocumentGroup>());
            break;
        case VaultSection::photos:
            add(context.fetch<PhotoAlbum>());
            break;
        // Sections without a group type, such as codes and audio, give an empty list.
        default:
            break;
        }
        return result;
    }

    // Inserts the group directly instead of through createGroup, so a test can choose any order,
    // including gaps and duplicates. It saves at once, so the group is already in the store when a
    // test takes its snapshot.
    template<typename G> std::shared_ptr<G> addGroup(const QString& name, qint64 order)
    {
        auto group = std::make_shared<G>(encryptString(name), Timestamp::fromReferenceSeconds(1), order);
        context.insert(group);
        context.save();
        return group;
    }

    // With deleted set, the note gets a deletion time before it is inserted and keeps its group,
    // as a binned member would.
    std::shared_ptr<Note> addNote(std::shared_ptr<NoteGroup> group, bool deleted = false)
    {
        auto note = std::make_shared<Note>(encryptString(QStringLiteral("t")), encryptString(QStringLiteral("b")),
                                           std::move(group), Timestamp::fromReferenceSeconds(1));
        if (deleted)
            note->deletedAt = Timestamp::fromReferenceSeconds(500);
        context.insert(note);
        context.save();
        return note;
    }

    // The bytes are not sealed. That does no harm here, because the tests use a login for its id
    // and its group and do not open its fields.
    std::shared_ptr<PassItem> addLogin(std::shared_ptr<PassGroup> group = nullptr)
    {
        auto item = std::make_shared<PassItem>(QByteArray("s"), QByteArray("n"), QByteArray("u"), QByteArray("p"),
                                               QByteArray("x"), std::nullopt, std::move(group));
        context.insert(item);
        context.save();
        return item;
    }

    std::shared_ptr<PhotoItem> addPhoto()
    {
        auto photo
            = std::make_shared<PhotoItem>(QByteArray("n"), QStringLiteral("img"), QStringLiteral("thumb"), 1, 1, 1);
        context.insert(photo);
        context.save();
        return photo;
    }

    // Must stay above context: members are initialised in the order they are declared, and the
    // reference below points into this container.
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    ModelContext& context = container->mainContext();
};

TEST_F(GroupManagementTest, CreateTrimsSealsAndOrdersWithinItsKind)
{
    // Each section starts again at 0 although the ones before it already hold two groups, so
    // orders are counted per kind.
    for (const VaultSection section :
         { VaultSection::passwords, VaultSection::notes, VaultSection::documents, VaultSection::photos }) {
        SCOPED_TRACE(static_cast<int>(section));
        createGroup(QStringLiteral("  Work \n"), section, context);
        createGroup(QStringLiteral("Work"), section, context);
        EXPECT_EQ(groups(section), (std::vector<GroupInfo> { { "Work", 0 }, { "Work", 1 } }))
            << "the first group gets 0 and a duplicate name is allowed";
    }

    // Orders 0 and 4 give 5, whatever the other kinds hold.
    addGroup<NoteGroup>(QStringLiteral("Far"), 40);
    // Raising the second group from 1 to 4 leaves a gap. The next order of 5 then has to be the
    // highest plus one: counting the groups would give 2, and looking across kinds would give 41
    // because of the note group at 40.
    auto second = context.fetch<PassGroup>()[1];
    second->order = 4;
    context.save();
    createGroup(QStringLiteral("Next"), VaultSection::passwords, context);
    EXPECT_EQ(groups(VaultSection::passwords).back(), (GroupInfo { "Next", 5 }));
    // The plain name field stays empty for new groups; the name is held in sealed form.
    EXPECT_TRUE(context.fetch<PassGroup>().back()->name.isEmpty());
}

TEST_F(GroupManagementTest, RenameSealsTheNameAndEndsTheLegacyPlaintext)
{
    auto legacy = addGroup<PassGroup>(QString(), 0);
    // Turns the group into a legacy record, with no sealed name and the text in the plain field,
    // to show that renaming moves it to the sealed form.
    legacy->encryptedName.reset();
    legacy->name = QStringLiteral("Old");
    context.save();
    auto album = addGroup<PhotoAlbum>(QStringLiteral("Trips"), 0);

    renameGroup(id(legacy), QStringLiteral(" Bank\t"), VaultSection::passwords, context);
    renameGroup(id(album), QStringLiteral("Holidays"), VaultSection::photos, context);

    ASSERT_TRUE(legacy->encryptedName.has_value());
    EXPECT_EQ(legacy->decryptedName(), QStringLiteral("Bank"));
    EXPECT_TRUE(legacy->name.isEmpty());
    EXPECT_EQ(album->decryptedName(), QStringLiteral("Holidays"));
    EXPECT_FALSE(context.hasChanges());
}

// Runs operations with unusable input and checks that they return quietly, without an exception, a
// save or a pending change.
TEST_F(GroupManagementTest, RefusedInputChangesAndSavesNothing)
{
    // The order is 3 and not 0, because a reorder that wrongly went through would move this group
    // to position 0 and be noticed.
    auto work = addGroup<PassGroup>(QStringLiteral("Work"), 3);
    auto notes = addGroup<NoteGroup>(QStringLiteral("Notes"), 0);
    auto login = addLogin(work);
    const QString valid = id(work);
    const QString unknown = UuidText::random();

    // Names count as blank after trimming, which includes the no-break space. Ids must be plain
    // UUID text, so the braced form of a valid id is refused, and an id is looked up among the
    // groups of the given section only. Codes and audio have no groups, so every operation refuses
    // them.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        { "create, blank name", [&] { createGroup(QStringLiteral(" \n\t\u00a0"), VaultSection::passwords, context); } },
        { "create, codes", [&] { createGroup(QStringLiteral("X"), VaultSection::codes, context); } },
        { "create, audio", [&] { createGroup(QStringLiteral("X"), VaultSection::audio, context); } },
        { "rename, blank name", [&] { renameGroup(valid, QStringLiteral("  "), VaultSection::passwords, context); } },
        { "rename, braced id", [&] { renameGroup("{" + valid + "}", "X", VaultSection::passwords, context); } },
        { "rename, id of another kind", [&] { renameGroup(id(notes), "X", VaultSection::passwords, context); } },
        { "rename, audio", [&] { renameGroup(valid, "X", VaultSection::audio, context); } },
        { "delete, no UUID", [&] { deleteGroup(QStringLiteral("Work"), VaultSection::passwords, context); } },
        { "delete, unknown id", [&] { deleteGroup(unknown, VaultSection::passwords, context); } },
        { "delete, codes", [&] { deleteGroup(valid, VaultSection::codes, context); } },
        { "reorder, audio", [&] { reorderGroups({ valid }, VaultSection::audio, context); } },
        { "move, only unparsable ids",
          [&] {
              moveItemsToGroup({ "x", "" }, std::nullopt, VaultSection::passwords, context);
          } },
        { "move, group id no UUID",
          [&] { moveItemsToGroup({ id(login) }, QString("y"), VaultSection::passwords, context); } },
        { "move, codes", [&] { moveItemsToGroup({ id(login) }, std::nullopt, VaultSection::codes, context); } },
    };
    // Taken after all the records are in place and compared after every case, so a change made by
    // one case cannot pass unnoticed into the next.
    const std::string before = StoreSnapshot::rows(*container);
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        // A new spy for each case, so the count covers that operation alone.
        QSignalSpy saved(&context, &ModelContext::didSave);
        operation();
        EXPECT_EQ(saved.count(), 0);
        EXPECT_FALSE(context.hasChanges());
        EXPECT_EQ(StoreSnapshot::rows(*container), before);
    }
    // The objects held in memory are checked as well, since the row dump shows just the store.
    EXPECT_EQ(login->group, work);
    EXPECT_EQ(work->order, 3);
}

TEST_F(GroupManagementTest, LockedVaultRefusesToCreateForEverySection)
{
    currentVaultKey.clear();
    // Audio is included to fix the order of the checks: unlocked, createGroup ignores that section
    // quietly, but locked it throws keyMissing, so the key is checked before the section.
    for (const VaultSection section : { VaultSection::passwords, VaultSection::audio }) {
        EXPECT_TRUE(throwsCase<CryptoError>([&] { createGroup(QStringLiteral("Work"), section, context); },
                                            CryptoError::keyMissing));
    }
    EXPECT_TRUE(context.fetch<PassGroup>().empty());
    EXPECT_FALSE(context.hasChanges());
}

TEST_F(GroupManagementTest, DeleteUngroupsEveryMemberAndKeepsTheRecords)
{
    // The group gets two live notes and one in the bin, because a binned note that kept pointing
    // at a deleted group would refer to nothing once restored.
    auto doomed = addGroup<NoteGroup>(QStringLiteral("Doomed"), 0);
    auto other = addGroup<NoteGroup>(QStringLiteral("Other"), 1);
    auto first = addNote(doomed);
    auto second = addNote(doomed);
    auto binned = addNote(doomed, true);
    auto elsewhere = addNote(other);

    deleteGroup(id(doomed), VaultSection::notes, context);

    // The remaining group keeps order 1; deleting does not renumber the others.
    EXPECT_EQ(groups(VaultSection::notes), (std::vector<GroupInfo> { { "Other", 1 } }));
    EXPECT_EQ(context.fetch<Note>().size(), 4u);
    // These pointers were obtained before the delete, so the references must be cleared on the
    // objects already in memory too.
    for (const auto& note : { first, second, binned })
        EXPECT_EQ(note->group, nullptr);
    EXPECT_EQ(binned->deletedAt, Timestamp::fromReferenceSeconds(500)) << "it stays in Recently Deleted";
    EXPECT_EQ(elsewhere->group, other);
    EXPECT_FALSE(context.hasChanges());
}

TEST_F(GroupManagementTest, ReorderGivesListPositionsAsTheyAre)
{
    auto a = addGroup<DocumentGroup>(QStringLiteral("A"), 0);
    auto b = addGroup<DocumentGroup>(QStringLiteral("B"), 1);
    auto c = addGroup<DocumentGroup>(QStringLiteral("C"), 2);
    // Shares order 1 with B from the start and is left out of both reorder calls below, so its
    // order must not move.
    auto left = addGroup<DocumentGroup>(QStringLiteral("Left out"), 1);

    // The position in the list becomes the order: C gets 0, A gets 1 and B gets 2. The random id
    // at position 3 matches no group and is passed over.
    reorderGroups({ id(c), id(a), id(b), UuidText::random() }, VaultSection::documents, context);
    // The fetch is not sorted by order: A with 1 comes before C with 0. Whoever shows the groups
    // has to sort them.
    EXPECT_EQ(groups(VaultSection::documents),
              (std::vector<GroupInfo> { { "A", 1 }, { "B", 2 }, { "C", 0 }, { "Left out", 1 } }))
        << "an unlisted group keeps its order even where it now equals another";

    // B gets 0, the unreadable entry uses up 1 and A gets 2. C is not listed and keeps its 0, so
    // it now ties with B.
    reorderGroups({ id(b), QStringLiteral("not an id"), id(a) }, VaultSection::documents, context);
    EXPECT_EQ(b->order, 0);
    EXPECT_EQ(a->order, 2) << "the unparsable entry still takes its position";
    EXPECT_EQ(c->order, 0);
}

TEST_F(GroupManagementTest, MoveSetsTheReferenceOfTheListedRecordsOfTheSection)
{
    auto work = addGroup<PassGroup>(QStringLiteral("Work"), 0);
    auto home = addGroup<PassGroup>(QStringLiteral("Home"), 1);
    auto one = addLogin();
    auto two = addLogin(home);
    auto untouched = addLogin(home);

    // The unreadable id is skipped and the others still move, whether they had no group before or
    // came from another one.
    moveItemsToGroup({ id(one), QStringLiteral("junk"), id(two) }, id(work), VaultSection::passwords, context);
    EXPECT_EQ(one->group, work);
    EXPECT_EQ(two->group, work);
    EXPECT_EQ(untouched->group, home);

    moveItemsToGroup({ id(one) }, std::nullopt, VaultSection::passwords, context);
    EXPECT_EQ(one->group, nullptr) << "no group id moves out of every group";

    // A group deleted in the meantime leaves the records in no group.
    const QString vanished = id(home);
    // Removed directly through the context, with its id text saved beforehand. The id is still a
    // well-formed UUID, but no group has it any more.
    context.remove(home);
    context.save();
    // A well-formed id without a group counts as no group, so the record is ungrouped. Text that
    // is no UUID at all is refused instead and changes nothing, as the refused-input test shows.
    moveItemsToGroup({ id(two) }, vanished, VaultSection::passwords, context);
    EXPECT_EQ(two->group, nullptr);

    // In photos only photos move; a login's id is ignored.
    auto album = addGroup<PhotoAlbum>(QStringLiteral("Trips"), 0);
    auto photo = addPhoto();
    // The ids are looked up among the records of the section, so the login's id finds no photo and
    // has no effect.
    moveItemsToGroup({ id(photo), id(untouched) }, id(album), VaultSection::photos, context);
    EXPECT_EQ(photo->album, album);
    EXPECT_EQ(untouched->group, nullptr) << "its group was the vanished one";
    EXPECT_FALSE(context.hasChanges());
}

// Every operation rolls its writes back when its save fails, so the store and the context are as
// before, and no later save commits half of it.
TEST_F(GroupManagementTest, FailedSaveLeavesStoreAndContextAsBefore)
{
    auto work = addGroup<PassGroup>(QStringLiteral("Work"), 0);
    auto home = addGroup<PassGroup>(QStringLiteral("Home"), 1);
    auto login = addLogin(work);
    // Describes the records as the context holds them, while StoreSnapshot reads the store. At the
    // start it gives "Work/0 Home/1 Work": the two groups with their orders, then the login's
    // group.
    const auto contextState = [&] {
        std::string out;
        for (const auto& group : context.fetch<PassGroup>())
            out += group->decryptedName().toStdString() + "/" + std::to_string(group->order) + " ";
        for (const auto& item : context.fetch<PassItem>())
            out += item->group ? item->group->decryptedName().toStdString() : std::string("none");
        return out;
    };

    // The second entry names the table whose writes are made to fail. Delete appears twice because
    // it changes both the group and its members: a failure in either table must undo the changes
    // to both.
    const std::vector<std::tuple<const char*, const char*, std::function<void()>>> cases = {
        { "create", "PassGroup", [&] { createGroup(QStringLiteral("New"), VaultSection::passwords, context); } },
        { "rename", "PassGroup", [&] { renameGroup(id(work), "Renamed", VaultSection::passwords, context); } },
        { "delete", "PassGroup", [&] { deleteGroup(id(work), VaultSection::passwords, context); } },
        { "delete, members", "PassItem", [&] { deleteGroup(id(work), VaultSection::passwords, context); } },
        { "reorder", "PassGroup",
          [&] {
              reorderGroups({ id(home), id(work) }, VaultSection::passwords, context);
          } },
        { "move", "PassItem", [&] { moveItemsToGroup({ id(login) }, id(home), VaultSection::passwords, context); } },
    };
    const std::string storeBefore = StoreSnapshot::rows(*container);
    const std::string contextBefore = contextState();
    // All cases share the same records, which works because each one must leave them as it found
    // them.
    for (const auto& [name, table, operation] : cases) {
        SCOPED_TRACE(name);
        failWritesTo(*container, table);
        EXPECT_TRUE(throwsCase<StoreError>(operation, StoreError::saveFailed));
        // Writes have to be allowed again before the save below. That save would then commit any
        // change left over from the failed operation, and the row comparison would show it.
        allowWritesTo(*container, table);
        EXPECT_FALSE(context.hasChanges());
        EXPECT_EQ(contextState(), contextBefore);
        context.save();
        EXPECT_EQ(StoreSnapshot::rows(*container), storeBefore);
    }
}

} // namespace
