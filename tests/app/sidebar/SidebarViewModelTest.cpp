/*
 * Runs the sidebar's view model against an in-memory record store and an audio library that keeps
 * files in the vault directory. Tests put records and groups in through one context, or recordings
 * through the library, and then read counts, group rows and trash back from the model. Changes go
 * the other way: prompts, moves, removals and drops on the model must arrive in the store or the
 * library. The two sides differ in places, such as how a renamed audio group keeps its spaces, so
 * many tests run both. The vault key is shared by the whole process and has to be set before names
 * are encrypted.
 */
#include "app/sidebar/SidebarViewModel.h"

#include "common/Json.h"
#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "support/FakeAppLayers.h"
#include "support/StoreSnapshot.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/GroupManagement.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Found by the test framework next to the type.
void PrintTo(const GroupReference& group, std::ostream* out)
{
    *out << '{' << group.id.toStdString() << ", " << group.name.toStdString() << ", " << group.count << '}';
}

namespace {

using Prompt = SidebarViewModel::Prompt;

// Only the presence of this date matters: a record that carries one counts as trash, and no test
// compares the value.
const Timestamp deletedDate = Timestamp::fromReferenceSeconds(500);

// The members depend on one another in the order they are declared: services and app come from the
// layers, the context from the container, and the model from all of these. C++ destroys them in
// reverse, so the model goes before what it was built on.
class SidebarViewModelTest : public ::testing::Test
{
protected:
    // Runs after the member initialisers, so the library and the model already exist here. The
    // directory is emptied and a new key set before the reload, which makes the library start from
    // no files and not from those of an earlier test.
    SidebarViewModelTest()
    {
        QDir(AppPaths::vaultDir()).removeRecursively();
        AppPaths::vaultDir();
        currentVaultKey.store(SymmetricKey::random());
        services->audio().reload();
    }
    // The body runs before the members are destroyed. Clearing the key and the directory here
    // keeps both from reaching the next test in the same process.
    ~SidebarViewModelTest() override
    {
        currentVaultKey.clear();
        QDir(AppPaths::vaultDir()).removeRecursively();
    }

    // Serves the group types that share this constructor of encrypted name, date and order. The
    // order is given by the caller, so a test can create groups in another order than they are
    // shown in. The group is saved before it is returned.
    template<typename G> std::shared_ptr<G> addGroup(const QString& name, qint64 order)
    {
        auto group = std::make_shared<G>(encryptString(name), Timestamp::fromReferenceSeconds(1), order);
        context.insert(group);
        context.save();
        return group;
    }

    // The byte fields are short plain values and not encrypted, which is enough because counting
    // does not need their text. A value in the optional field is what makes the login appear among
    // the codes as well, so one login can count in two sections.
    std::shared_ptr<PassItem> addLogin(std::shared_ptr<PassGroup> group, bool twoFactor, bool deleted)
    {
        auto item = std::make_shared<PassItem>(
            QByteArray("s"), QByteArray("n"), QByteArray("u"), QByteArray("p"), QByteArray("x"),
            twoFactor ? std::optional<QByteArray>(QByteArray("t")) : std::nullopt, std::move(group),
            Timestamp::fromReferenceSeconds(1), deleted ? std::optional(deletedDate) : std::nullopt);
        context.insert(item);
        context.save();
        return item;
    }

    // Unlike the logins, a note gets a title and a body encrypted under the current key. A null
    // group puts it under "Other".
    std::shared_ptr<Note> addNote(std::shared_ptr<NoteGroup> group, bool deleted = false)
    {
        auto note = std::make_shared<Note>(encryptString(QStringLiteral("t")), encryptString(QStringLiteral("b")),
                                           std::move(group), Timestamp::fromReferenceSeconds(1),
                                           deleted ? std::optional(deletedDate) : std::nullopt);
        context.insert(note);
        context.save();
        return note;
    }

    // The album is no constructor argument, so it is set on the object before the insert and one
    // save stores both.
    std::shared_ptr<PhotoItem> addPhoto(std::shared_ptr<PhotoAlbum> album, bool deleted = false)
    {
        auto photo = std::make_shared<PhotoItem>(QByteArray("n"), QStringLiteral("img"), QStringLiteral("thumb"), 1, 1,
                                                 1, Timestamp::fromReferenceSeconds(1),
                                                 deleted ? std::optional(deletedDate) : std::nullopt);
        photo->album = std::move(album);
        context.insert(photo);
        context.save();
        return photo;
    }

    // Returns the id because the library addresses recordings and groups by text ids, where store
    // records are linked by pointers.
    QString addRecording(const std::optional<QString>& group = std::nullopt)
    {
        return services->audio().addRecording(QByteArray("sound"), QStringLiteral("Memo"), group, 1.0, false).id;
    }

    // Audio that came from the phone: the second live list, read from its file.
    void writeOthers(const QList<AudioItem>& items)
    {
        // The file has the form the library reads: a JSON array of items, encrypted as a whole
        // under the key that is current now.
        Json::Value list = Json::Value::array();
        for (const AudioItem& item : items)
            list.push_back(item.toJson());
        QFile file(AppPaths::vaultDir() + QLatin1Char('/') + AudioLibrary::othersFile);
        // A failed ASSERT returns from this helper only. The calling test goes on, and its later
        // counts fail too.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encryptData(Json::encode(list), *currentVaultKey.load()));
        // Closing writes out what is still buffered. The reload below would otherwise be able to
        // read a short file.
        file.close();
        services->audio().reload();
        // Proves that the file was decrypted and parsed, so a wrong count later in a test is not
        // down to the set-up.
        ASSERT_EQ(services->audio().others().size(), items.size());
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    // A reference into the container, which therefore has to be declared first and outlive it.
    ModelContext& context = container->mainContext();
    SidebarViewModel model { *app, services->audio(), context };
};

// Four logins cover the combinations that matter: live in a group with a code, live without a
// group, deleted without a group but with a code, and deleted inside the group.
TEST_F(SidebarViewModelTest, CountsLeaveOutDeletedRecordsAndCodesNeedATwoFactorAccount)
{
    auto work = addGroup<PassGroup>(QStringLiteral("Work"), 0);
    addLogin(work, true, false);
    addLogin(nullptr, false, false);
    addLogin(nullptr, true, true);
    addLogin(work, false, true);
    auto album = addGroup<PhotoAlbum>(QStringLiteral("Trips"), 0);
    addPhoto(album);
    addPhoto(nullptr, true);
    addNote(nullptr);

    // The first two numbers are about live records, the third about deleted ones. A live record
    // without a group counts in both of the first two.
    struct Case
    {
        VaultSection section;
        int items, ungrouped, trash;
    };
    // Of the four logins two are live and two deleted, and one live login has no group, hence 2,
    // 1, 2. Codes shows 1 because the other login with a code is deleted, and it reports neither
    // ungrouped records nor trash, although that deleted login exists.
    for (const Case& c : { Case { VaultSection::passwords, 2, 1, 2 }, Case { VaultSection::codes, 1, 0, 0 },
                           Case { VaultSection::notes, 1, 1, 0 }, Case { VaultSection::documents, 0, 0, 0 },
                           Case { VaultSection::photos, 1, 0, 1 }, Case { VaultSection::audio, 0, 0, 0 } }) {
        SCOPED_TRACE(rawValue(c.section).toStdString());
        EXPECT_EQ(model.itemCount(c.section), c.items);
        EXPECT_EQ(model.ungroupedCount(c.section), c.ungrouped);
        EXPECT_EQ(model.trashCount(c.section), c.trash);
    }
    // "Work" holds two logins, but the deleted one is left out of its count.
    EXPECT_EQ(model.groupReferences(VaultSection::passwords),
              QList<GroupReference>({ { UuidText::format(work->id), QStringLiteral("Work"), 1 } }));
    EXPECT_EQ(model.groupReferences(VaultSection::photos),
              QList<GroupReference>({ { UuidText::format(album->id), QStringLiteral("Trips"), 1 } }));
    // The live code belongs to a login in "Work", yet the codes section has no group rows of its
    // own.
    EXPECT_TRUE(model.groupReferences(VaultSection::codes).isEmpty());
}

// The library holds three own recordings, one of them deleted, and two items from the other list.
// One of those two names a group id that was never created.
TEST_F(SidebarViewModelTest, AudioCountsComeFromTheLiveListsOnly)
{
    services->audio().createGroup(QStringLiteral("Voice"));
    const QString group = services->audio().groups().first().id;
    addRecording(group);
    addRecording();
    services->audio().setDeleted(addRecording(group), true);
    writeOthers({ AudioItem { UuidText::random(), QStringLiteral("Phone"), 1.0, group, std::nullopt },
                  AudioItem { UuidText::random(), QStringLiteral("Lost"), 1.0, UuidText::random(), std::nullopt } });

    // Two live recordings and two other items make 4. They split into 2 in "Voice" (one from each
    // list), 1 without a group, and 1 whose group is unknown and which shows up only in this
    // total.
    EXPECT_EQ(model.itemCount(VaultSection::audio), 4);
    EXPECT_EQ(model.groupReferences(VaultSection::audio),
              QList<GroupReference>({ { group, QStringLiteral("Voice"), 2 } }));
    // The item of a group that no longer exists counts for neither a group nor "Other".
    EXPECT_EQ(model.ungroupedCount(VaultSection::audio), 1);
    EXPECT_EQ(model.trashCount(VaultSection::audio), 1);
    // Nothing was put in the record store here, so audio alone is enough to make the vault count
    // as filled.
    EXPECT_TRUE(model.vaultHoldsRecords());
}

// The groups are created as C, A, B with the orders 2, 0, 1, so a list sorted by creation would
// fail. "B" gets three notes, one deleted, and shows 2; the empty groups keep their rows with 0.
TEST_F(SidebarViewModelTest, GroupRowsFollowTheirOrderNotTheirCreation)
{
    auto c = addGroup<NoteGroup>(QStringLiteral("C"), 2);
    auto a = addGroup<NoteGroup>(QStringLiteral("A"), 0);
    auto b = addGroup<NoteGroup>(QStringLiteral("B"), 1);
    addNote(b);
    addNote(b);
    addNote(b, true);
    QStringList names;
    QList<int> counts;
    for (const GroupReference& group : model.groupReferences(VaultSection::notes)) {
        names.append(group.name);
        counts.append(group.count);
    }
    EXPECT_EQ(names, QStringList({ "A", "B", "C" }));
    EXPECT_EQ(counts, QList<int>({ 0, 2, 0 }));
}

// A note in the trash is still a record that can be lost, so it is enough to turn the answer to
// true.
TEST_F(SidebarViewModelTest, EmptyVaultHoldsNoRecordsButADeletedOneCounts)
{
    EXPECT_FALSE(model.vaultHoldsRecords());
    addNote(nullptr, true);
    EXPECT_TRUE(model.vaultHoldsRecords());
}

// The group used here is in no store: opening a prompt takes the name and id from the reference it
// is given and looks nothing up.
TEST_F(SidebarViewModelTest, PromptsFillTheFieldAndCarryTheirIDsAndTitles)
{
    const GroupReference group { QStringLiteral("AB"), QStringLiteral("Old"), 3 };
    model.beginRename(VaultSection::photos, group);
    EXPECT_EQ(model.promptText(), QStringLiteral("Old"));
    EXPECT_EQ(model.prompt()->id(), QStringLiteral("rename-AB"));
    EXPECT_EQ(model.prompt()->title(), QStringLiteral("Rename Album"));
    // A second prompt replaces the open one without a submit or cancel in between, and the old
    // name must not stay in the field.
    model.beginCreate(VaultSection::photos);
    EXPECT_EQ(model.promptText(), QString());
    EXPECT_EQ(model.prompt()->id(), QStringLiteral("create-photos"));
    EXPECT_EQ(model.prompt()->title(), QStringLiteral("New Album"));
    EXPECT_EQ(Prompt::create(VaultSection::notes).title(), QStringLiteral("New Group"));
    EXPECT_EQ(Prompt::rename(VaultSection::audio, group).title(), QStringLiteral("Rename Group"));
}

// Each round goes through a refused blank name, a create and a rename in one section. A refusal is
// silent: the prompt closes and no error is set.
TEST_F(SidebarViewModelTest, SubmitCreatesAndRenamesAndRefusesBlankNamesExceptAnAudioRename)
{
    struct Case
    {
        VaultSection section;
        QString renameTo;
        QString expected;
    };
    // Store sections trim the new name and keep the old one if nothing is left, so "  " leaves
    // "Work" and " Home " becomes "Home". An audio rename takes the text as typed, so "  " and "
    // Home " are stored with their spaces.
    for (const Case& c : { Case { VaultSection::passwords, QStringLiteral("  "), QStringLiteral("Work") },
                           Case { VaultSection::notes, QStringLiteral(" Home "), QStringLiteral("Home") },
                           Case { VaultSection::photos, QString(), QStringLiteral("Work") },
                           Case { VaultSection::audio, QStringLiteral("  "), QStringLiteral("  ") },
                           Case { VaultSection::audio, QStringLiteral(" Home "), QStringLiteral(" Home ") } }) {
        SCOPED_TRACE(rawValue(c.section).toStdString() + " '" + c.renameTo.toStdString() + "'");
        // Compared with the size before, not with zero, because audio comes up twice and its
        // second round starts with the group left by the first.
        const qsizetype before = model.groupReferences(c.section).size();
        model.beginCreate(c.section);
        model.setPromptText(QStringLiteral(" \t"));
        model.submitPrompt(context, services->audio());
        EXPECT_FALSE(model.prompt().has_value());
        EXPECT_EQ(model.groupReferences(c.section).size(), before);

        // Creating trims in audio as well: " Work " becomes "Work" in all these sections, and only
        // the rename differs.
        model.beginCreate(c.section);
        model.setPromptText(QStringLiteral(" Work "));
        model.submitPrompt(context, services->audio());
        // A new group goes to the end of the list, so last() finds it even when the section
        // already has one.
        const GroupReference created = model.groupReferences(c.section).last();
        EXPECT_EQ(created.name, QStringLiteral("Work"));

        model.beginRename(c.section, created);
        model.setPromptText(c.renameTo);
        model.submitPrompt(context, services->audio());
        EXPECT_FALSE(model.prompt().has_value());
        EXPECT_EQ(model.groupReferences(c.section).last().name, c.expected);
        EXPECT_FALSE(model.errorMessage().has_value());
    }
}

// The prompt keeps the id it was opened with. When that group is gone by the time of the submit,
// the rename must neither create it again nor report an error.
TEST_F(SidebarViewModelTest, RenamingAnAudioGroupDeletedMeanwhileDoesNothing)
{
    services->audio().createGroup(QStringLiteral("Voice"));
    const GroupReference group = model.groupReferences(VaultSection::audio).first();
    model.beginRename(VaultSection::audio, group);
    services->audio().deleteGroup(group.id);
    model.setPromptText(QStringLiteral("New"));
    model.submitPrompt(context, services->audio());
    EXPECT_FALSE(model.prompt().has_value());
    EXPECT_TRUE(services->audio().groups().isEmpty());
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST_F(SidebarViewModelTest, AFailedSaveClosesThePromptAndReportsTheError)
{
    auto group = addGroup<PassGroup>(QStringLiteral("Work"), 0);
    // Makes the store refuse writes of this one type, so the rename gets as far as the save and
    // fails there.
    StoreSnapshot::failWritesTo(*container, "PassGroup");
    QSignalSpy errors(&model, &SidebarViewModel::errorMessageChanged);
    model.beginRename(VaultSection::passwords, model.groupReferences(VaultSection::passwords).first());
    model.setPromptText(QStringLiteral("Home"));
    model.submitPrompt(context, services->audio());
    EXPECT_FALSE(model.prompt().has_value());
    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_FALSE(model.errorMessage()->isEmpty());
    // One failure is announced once; a view that opens an alert on this signal would otherwise be
    // called twice.
    EXPECT_EQ(errors.count(), 1);
    // Writes are allowed again before the name is read through the same context. It must be
    // "Work", so the refused "Home" may not stay behind in the group object.
    StoreSnapshot::allowWritesTo(*container, "PassGroup");
    EXPECT_EQ(model.groupReferences(VaultSection::passwords).first().name, QStringLiteral("Work"));
}

// The offer depends on the row's place: the first cannot go up, the last cannot go down. A row is
// matched by its whole reference, count included.
TEST_F(SidebarViewModelTest, MoveUpAndDownAreOfferedWithinTheList)
{
    const QList<GroupReference> groups { { "A", "a", 0 }, { "B", "b", 1 }, { "C", "c", 0 } };
    struct Case
    {
        GroupReference group;
        std::optional<std::pair<bool, bool>> expected;
    };
    for (const Case& c : { Case { groups[0], std::pair { false, true } }, Case { groups[1], std::pair { true, true } },
                           Case { groups[2], std::pair { true, false } },
                           // A stale row (its count changed) is not in the list.
                           Case { GroupReference { "B", "b", 2 }, std::nullopt } }) {
        SCOPED_TRACE(c.group.id.toStdString());
        const auto options = SidebarViewModel::moveOptions(groups, c.group);
        // Stops the test on a mismatch before the expected pair is read, since an absent value has
        // no pair.
        ASSERT_EQ(options.has_value(), c.expected.has_value());
        if (options) {
            EXPECT_EQ(options->canMoveUp, c.expected->first);
            EXPECT_EQ(options->canMoveDown, c.expected->second);
        }
    }
    // A lone group is first and last at once, so both moves are off.
    const auto single = SidebarViewModel::moveOptions({ groups[0] }, groups[0]);
    EXPECT_FALSE(single->canMoveUp);
    EXPECT_FALSE(single->canMoveDown);
}

// The destination is a gap in the list as it was before the move: 0 lies in front of "A" and 4
// after "D". Moving row 1 to gap 3 puts "B" in front of "D" and gives A, C, B, D.
TEST(SidebarMovedIDs, SourcesGoInFrontOfTheDestinationEntry)
{
    const QStringList ids { "A", "B", "C", "D" };
    struct Case
    {
        // May come unsorted: { 3, 1 } still yields "B" before "D", as in the list.
        QList<int> sources;
        int destination;
        QStringList expected;
    };
    for (const Case& c : {
             Case { { 1 }, 0, { "B", "A", "C", "D" } }, // up by one
             Case { { 1 }, 3, { "A", "C", "B", "D" } }, // down by one
             Case { { 0, 2 }, 4, { "B", "D", "A", "C" } }, // several to the end
             Case { { 3, 1 }, 0, { "B", "D", "A", "C" } }, // relative order kept
             Case { { 1 }, 1, ids }, // its own gap
             Case { { 1 }, 2, ids }, // the gap below it
         }) {
        EXPECT_EQ(SidebarViewModel::movedIDs(ids, c.sources, c.destination), c.expected);
    }
}

TEST_F(SidebarViewModelTest, MovingGroupsStoresTheNewOrderAndWritesNothingWhenItStays)
{
    addGroup<DocumentGroup>(QStringLiteral("A"), 0);
    addGroup<DocumentGroup>(QStringLiteral("B"), 1);
    // Created after the groups, because adding them saves too and would be counted.
    QSignalSpy saves(&context, &ModelContext::didSave);
    // Row 1 dropped into gap 1 stays where it is, and an unchanged order must not cause a save.
    model.moveGroups(model.groupReferences(VaultSection::documents), { 1 }, 1, VaultSection::documents);
    EXPECT_EQ(saves.count(), 0);
    model.moveGroups(model.groupReferences(VaultSection::documents), { 1 }, 0, VaultSection::documents);
    EXPECT_EQ(model.groupReferences(VaultSection::documents).first().name, QStringLiteral("B"));

    services->audio().createGroup(QStringLiteral("X"));
    services->audio().createGroup(QStringLiteral("Y"));
    // Gap 2 is the end of a list of two, so "X" lands behind "Y". Audio order is kept by the
    // library and not by the context.
    model.moveGroups(model.groupReferences(VaultSection::audio), { 0 }, 2, VaultSection::audio);
    EXPECT_EQ(model.groupReferences(VaultSection::audio).first().name, QStringLiteral("Y"));
}

TEST_F(SidebarViewModelTest, DeletingTheSelectedGroupSelectsTheWholeSectionAndUngroupsItsRecords)
{
    auto work = addGroup<PassGroup>(QStringLiteral("Work"), 0);
    auto home = addGroup<PassGroup>(QStringLiteral("Home"), 1);
    addLogin(work, false, false);
    // Read once before the removals. The "Home" entry is used again after "Work" is gone, so
    // removing one group must leave the reference to another usable.
    const QList<GroupReference> rows = model.groupReferences(VaultSection::passwords);
    const SidebarSelection onHome = SidebarSelection::group(VaultSection::passwords, rows[1].id);
    app->setSelection(onHome);
    // The removed group is not the selected one, so the selection stays. Its login is kept and
    // moves to the ungrouped ones.
    model.removeGroup(rows[0], VaultSection::passwords);
    EXPECT_EQ(app->selection(), onHome);
    EXPECT_EQ(model.ungroupedCount(VaultSection::passwords), 1);
    model.removeGroup(rows[1], VaultSection::passwords);
    EXPECT_EQ(app->selection(), SidebarSelection::vault(VaultSection::passwords));
    EXPECT_TRUE(model.groupReferences(VaultSection::passwords).isEmpty());

    services->audio().createGroup(QStringLiteral("Voice"));
    const GroupReference voice = model.groupReferences(VaultSection::audio).first();
    addRecording(voice.id);
    app->setSelection(SidebarSelection::group(VaultSection::audio, voice.id));
    model.removeGroup(voice, VaultSection::audio);
    EXPECT_EQ(app->selection(), SidebarSelection::vault(VaultSection::audio));
    EXPECT_EQ(model.ungroupedCount(VaultSection::audio), 1);
}

// The section of the dropped ids is not part of the drop: it comes from the app's selection, which
// must be set first. No group id as the target means out of all groups.
TEST_F(SidebarViewModelTest, DropsMoveRecordsOfTheSelectedSectionIntoAGroupOrOutOfAll)
{
    auto album = addGroup<PhotoAlbum>(QStringLiteral("Trips"), 0);
    auto photo = addPhoto(nullptr);
    auto deleted = addPhoto(nullptr, true);
    app->setSelection(SidebarSelection::vault(VaultSection::photos));
    const QString albumID = UuidText::format(album->id);

    // One dropped text can hold several ids, one to a line, with a line break after the last.
    EXPECT_TRUE(model.drop({ UuidText::format(photo->id) + "\n" + UuidText::format(deleted->id) + "\n" }, albumID));
    EXPECT_EQ(photo->album, album);
    // A deleted record moves too and stays deleted.
    EXPECT_EQ(deleted->album, album);
    EXPECT_TRUE(deleted->deletedAt.has_value());
    // Two photos are in the album now, but the row counts only the live one.
    EXPECT_EQ(model.groupReferences(VaultSection::photos).first().count, 1);

    // Text that is no id and an id that matches no record are passed over; the drop is still taken
    // and nothing moves.
    EXPECT_TRUE(model.drop({ QStringLiteral("not an id"), UuidText::random() }, albumID));
    EXPECT_EQ(model.groupReferences(VaultSection::photos).first().count, 1);

    EXPECT_TRUE(model.drop({ UuidText::format(photo->id) }, std::nullopt));
    EXPECT_EQ(photo->album, nullptr);
    EXPECT_EQ(model.ungroupedCount(VaultSection::photos), 1);
}

// Only writes of notes fail here. The drop returns false, and once writes work again the note must
// still be ungrouped, so the move is undone in memory too.
TEST_F(SidebarViewModelTest, AFailedDropIsRefusedAndReported)
{
    auto group = addGroup<NoteGroup>(QStringLiteral("G"), 0);
    auto note = addNote(nullptr);
    app->setSelection(SidebarSelection::vault(VaultSection::notes));
    StoreSnapshot::failWritesTo(*container, "Note");
    EXPECT_FALSE(model.drop({ UuidText::format(note->id) }, UuidText::format(group->id)));
    EXPECT_TRUE(model.errorMessage().has_value());
    StoreSnapshot::allowWritesTo(*container, "Note");
    EXPECT_EQ(model.ungroupedCount(VaultSection::notes), 1);
}

TEST_F(SidebarViewModelTest, AudioDropsMoveLiveItemsOnlyAndAreAlwaysTaken)
{
    services->audio().createGroup(QStringLiteral("Voice"));
    const QString group = services->audio().groups().first().id;
    const QString live = addRecording();
    const QString trashed = addRecording();
    services->audio().setDeleted(trashed, true);
    writeOthers({ AudioItem { UuidText::random(), QStringLiteral("Phone"), 1.0, std::nullopt, std::nullopt } });
    const QString other = services->audio().others().first().id;
    app->setSelection(SidebarSelection::vault(VaultSection::audio));

    // The live recording and the other item move, which makes 2. The deleted one is skipped and
    // keeps no group, unlike a deleted photo, which moves along.
    EXPECT_TRUE(model.drop({ live + "\n" + trashed + "\n" + other }, group));
    EXPECT_EQ(model.groupReferences(VaultSection::audio).first().count, 2);
    EXPECT_EQ(services->audio().deletedRecordings().first().groupID, std::nullopt);
    EXPECT_EQ(services->audio().recordings().first().title, QStringLiteral("Memo"));
    // An empty drop is taken as well; audio drops have no refusal in this test.
    EXPECT_TRUE(model.drop({}, group));
    EXPECT_TRUE(model.drop({ other }, std::nullopt));
    // Only the other item was moved out. The live recording is still in "Voice" and the deleted
    // one does not count.
    EXPECT_EQ(model.ungroupedCount(VaultSection::audio), 1);
}

// The number of signals for one change is left open, so the test asks for at least one and then
// for more than before. The view folds signals that arrive together into one rebuild.
TEST_F(SidebarViewModelTest, ChangesToRecordsGroupsAndAudioAreSignalled)
{
    QSignalSpy changes(&model, &SidebarViewModel::contentChanged);
    addNote(nullptr);
    EXPECT_GE(changes.count(), 1);
    const qsizetype afterSave = changes.count();
    services->audio().createGroup(QStringLiteral("Voice"));
    EXPECT_GT(changes.count(), afterSave);
}

} // namespace
