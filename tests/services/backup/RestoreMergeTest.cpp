/*
 * Checks how BackupService::insertRecords merges a backup manifest into a vault that may already
 * hold records with the same ids. The tests build archived records, put differing or equal twins
 * with those ids in the store, run the merge, then fetch the tables and compare both rows and
 * counts. The expected RestoreCounts read, in order: records inserted or revived, records kept as
 * they were, conflict copies made, and groups added. The source argument decides what a difference
 * means: without one the restore is from a file and the vault's version simply stays, while with a
 * device name a differing password or note is added as a copy beside it. The last test covers
 * existingFileOwnerIDs, which gathers ids from the store and the sealed audio lists.
 */
#include "services/backup/restore/RestoreMerge.h"

#include "common/Clock.h"
#include "common/UuidText.h"
#include "services/backup/BackupServiceError.h"
#include "support/AudioTestSupport.h"
#include "support/ErrorMatchers.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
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

#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using BackupService::RestoreCounts;

// Pads n with zeros to the twelve digits of the last group, so 50 gives an id ending in
// 000000000050. Equal numbers give equal ids, which is how an archived record and its stored twin
// are made to meet.
QUuid mergeID(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// A deletedAt that is set marks a record as trashed. The assertions look at whether it is present,
// not at this particular time.
const Timestamp mergeTrashed = Timestamp::fromReferenceSeconds(500);

// Leaves the group, the one-time code and deletedAt unset, so a test adds just the field it is
// about. Passing another username with the same n gives a record that shares the id but differs in
// content.
BackupManifest::Password archivedPassword(int n, const QString& username = u"me"_s)
{
    BackupManifest::Password p;
    p.id = mergeID(n);
    p.service = u"Mail"_s;
    p.nickname = u"Work"_s;
    p.username = username;
    p.password = u"secret"_s;
    p.note = u""_s;
    p.createdAt = Timestamp::fromReferenceSeconds(100 + n);
    p.order = n;
    return p;
}

// With the defaults, two calls with the same n give equal notes. The tests create a difference by
// changing the title or the body while the id stays.
BackupManifest::Note archivedNote(int n, const QString& title = u"Plans"_s, const QString& body = u"Body"_s)
{
    BackupManifest::Note note;
    note.id = mergeID(n);
    note.info = title;
    note.note = body;
    note.createdAt = Timestamp::fromReferenceSeconds(200 + n);
    note.order = n;
    return note;
}

// Text that cannot be opened turns into a marker, so a comparison fails with a readable value
// instead of reading an empty optional.
QString opened(const QByteArray& sealed)
{
    return SealedText::open(sealed).value_or(u"<sealed>"_s);
}

// A real SQLite store and vault folder under the test's home, with a fresh vault key.
class RestoreMergeTest : public AudioTestSupport::VaultFolderTest
{
protected:
    ModelContext& context() { return container->mainContext(); }

    // A stored password as the archived one would be inserted, then saved.
    std::shared_ptr<PassItem> storePassword(const BackupManifest::Password& p)
    {
        // A missing code stays nullopt rather than becoming sealed empty text. The case where a
        // code is present on one side and absent on the other depends on that.
        auto item = std::make_shared<PassItem>(
            encryptString(p.service), encryptString(p.nickname), encryptString(p.username), encryptString(p.password),
            encryptString(p.note), p.totpURI ? std::optional(encryptString(*p.totpURI)) : std::nullopt, nullptr,
            p.createdAt, p.deletedAt, p.order);
        // Takes over the archived id, since the merge pairs records by id. Without this line the
        // stored record would be a stranger to the archive.
        item->id = p.id;
        context().insert(item);
        // Saved at once, so that the context holds no pending change of its own when a test later
        // asks hasChanges() about the merge.
        context().save();
        return item;
    }
    std::shared_ptr<Note> storeNote(const BackupManifest::Note& n)
    {
        auto note = std::make_shared<Note>(encryptString(n.info), encryptString(n.note), nullptr, n.createdAt,
                                           n.deletedAt, n.order);
        note->id = n.id;
        context().insert(note);
        context().save();
        return note;
    }

    // The source is nullopt for a restore from a file and the device's name for one over the link;
    // an empty name still counts as the link. The save afterwards lets a repeated merge start from
    // stored records, as a later restore would.
    RestoreCounts merge(const BackupManifest& m, const std::optional<QString>& source)
    {
        const RestoreCounts counts = BackupService::insertRecords(m, context(), source);
        context().save();
        return counts;
    }

    template<typename T> std::vector<std::shared_ptr<T>> all() { return context().fetch<T>(); }

    // Declared before the container because the container's initializer uses its path. Members are
    // destroyed in reverse order, so the container is gone before the folder is removed.
    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(u"Vault.sqlite"_s)));
};

// Runs one password through the combinations of absent, equal, differing and trashed twins, for
// both kinds of source. Every case uses id 1, so whatever is stored is the twin of what is
// archived.
TEST_F(RestoreMergeTest, APasswordIsInsertedRevivedCopiedOrKept)
{
    const std::optional<QString> file;
    const std::optional<QString> phone = u"iPhone"_s;
    struct Case
    {
        const char* name;
        // The stored twin; none when absent.
        std::optional<BackupManifest::Password> stored;
        BackupManifest::Password archived;
        std::optional<QString> source;
        RestoreCounts expected;
    };
    // Takes its argument by value, so base and other stay live for the cases that need them so.
    const auto trashed = [](BackupManifest::Password p) {
        p.deletedAt = mergeTrashed;
        return p;
    };
    const auto withTOTP = [](BackupManifest::Password p, const QString& uri) {
        p.totpURI = uri;
        return p;
    };
    const auto base = archivedPassword(1);
    // Same id as base but another username, which makes it the differing twin.
    const auto other = archivedPassword(1, u"someone else"_s);
    // An e followed by a combining accent here, and the single character U+00E9 below: different
    // code units, but canonically equal text. The merge must not take them for a difference, so
    // their case expects {0, 1, 0} even over the link.
    auto decomposed = base;
    decomposed.service = u"Cafe\u0301"_s;
    auto composed = base;
    composed.service = u"Caf\u00E9"_s;
    // A live archived record revives a trashed twin and counts in the first place, even when the
    // contents differ. An archived trashed record never trashes a live twin, nor is it copied:
    // both cases with a trashed archived twin expect {0, 1, 0}.
    const Case cases[] = {
        { "new", std::nullopt, base, file, { 1, 0, 0 } },
        { "new and trashed", std::nullopt, trashed(base), phone, { 1, 0, 0 } },
        { "same, file", base, base, file, { 0, 1, 0 } },
        { "same, link", base, base, phone, { 0, 1, 0 } },
        { "differs, file", base, other, file, { 0, 1, 0 } },
        { "differs, link", base, other, phone, { 0, 0, 1 } },
        { "differs, link with an empty name", base, other, u""_s, { 0, 0, 1 } },
        { "only the code differs",
          withTOTP(base, u"otpauth://totp/a"_s),
          withTOTP(base, u"otpauth://totp/b"_s),
          phone,
          { 0, 0, 1 } },
        { "only a code's presence differs", base, withTOTP(base, u"otpauth://totp/a"_s), phone, { 0, 0, 1 } },
        { "canonically equal text", composed, decomposed, phone, { 0, 1, 0 } },
        { "stored trashed, archived live", trashed(base), other, phone, { 1, 0, 0 } },
        { "stored live, archived trashed", base, trashed(other), phone, { 0, 1, 0 } },
        { "both trashed", trashed(base), trashed(other), phone, { 0, 1, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share id 1, so a row left from the previous case would act as a twin in this
        // one.
        context().removeAll<PassItem>();
        context().save();
        if (c.stored)
            storePassword(*c.stored);
        BackupManifest m;
        m.passwords = { c.archived };
        EXPECT_EQ(merge(m, c.source), c.expected);

        const auto items = all<PassItem>();
        // One row for the id itself and one more for a copy: {0, 0, 1} means two rows, {1, 0, 0}
        // and {0, 1, 0} mean one. Stopping here on a mismatch keeps front() and back() below from
        // reading an empty list.
        ASSERT_EQ(items.size(), static_cast<size_t>(c.expected.conflicts + 1));
        // The checks count on the fetch giving the vault's own record first and the copy last.
        const auto& twin = *items.front();
        EXPECT_EQ(twin.id, base.id);
        // The vault's own version is never overwritten.
        EXPECT_EQ(opened(twin.encryptedUsername), (c.stored ? *c.stored : c.archived).username);
        // With a twin in the vault, the result is trashed only when both sides were. A password
        // new to the vault keeps the archive's state, so "new and trashed" arrives trashed.
        EXPECT_EQ(twin.deletedAt.has_value(),
                  c.stored ? c.stored->deletedAt && c.archived.deletedAt : c.archived.deletedAt.has_value());
        // The copy needs an id of its own, because the archived one already belongs to the twin.
        // It keeps the archived service, username and creation time, and its nickname gains the
        // source: "Work · from iPhone", or "Work · from " when the device's name is empty.
        if (c.expected.conflicts) {
            const auto& copy = *items.back();
            EXPECT_NE(copy.id, base.id);
            EXPECT_EQ(opened(copy.encryptedUsername), c.archived.username);
            EXPECT_EQ(copy.decryptedNickname(), u"Work · from "_s + *c.source);
            EXPECT_EQ(copy.decryptedService(), c.archived.service);
            EXPECT_EQ(copy.createdAt, c.archived.createdAt);
        }
    }
}

// The stored note has the body "Body" in all cases, and the source is always the link, so a
// difference has to show up as a copy.
TEST_F(RestoreMergeTest, ANoteFromTheLinkIsCopiedWhenItsTitleOrBodyDiffers)
{
    struct Case
    {
        const char* name;
        QString storedTitle;
        BackupManifest::Note archived;
        RestoreCounts expected;
        // Empty where no copy is expected; it is then not looked at.
        QString copyTitle;
    };
    // The copy's title is built from the archived title, not from the stored one: with "Ideas" in
    // the vault and "Plans" in the archive it is "Plans (from iPhone)". An archived note without a
    // title gets just "from iPhone", without parentheses.
    const Case cases[] = {
        { "same", u"Plans"_s, archivedNote(1), { 0, 1, 0 }, {} },
        { "other body", u"Plans"_s, archivedNote(1, u"Plans"_s, u"Other"_s), { 0, 0, 1 }, u"Plans (from iPhone)"_s },
        { "other title", u"Ideas"_s, archivedNote(1), { 0, 0, 1 }, u"Plans (from iPhone)"_s },
        { "no title", u"Ideas"_s, archivedNote(1, u""_s), { 0, 0, 1 }, u"from iPhone"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context().removeAll<Note>();
        context().save();
        storeNote(archivedNote(1, c.storedTitle));
        BackupManifest m;
        m.notes = { c.archived };
        EXPECT_EQ(merge(m, u"iPhone"_s), c.expected);
        const auto notes = all<Note>();
        ASSERT_EQ(notes.size(), static_cast<size_t>(c.expected.conflicts + 1));
        EXPECT_EQ(notes.front()->decryptedInfo(), c.storedTitle);
        // Only the title is marked with the source; the body arrives as archived.
        if (c.expected.conflicts) {
            EXPECT_EQ(notes.back()->decryptedInfo(), c.copyTitle);
            EXPECT_EQ(opened(notes.back()->encryptedNote), c.archived.note);
        }
    }
}

// The stored note has its title in the plain info field and no sealed one. The merge ignores the
// plain field, so it compares an empty title with "Plans" and finds a difference although both
// texts read the same.
TEST_F(RestoreMergeTest, ATitleNeverSealedComparesAsEmpty)
{
    auto legacy = std::make_shared<Note>(std::nullopt, encryptString(u"Body"_s));
    legacy->id = mergeID(1);
    legacy->info = u"Plans"_s;
    context().insert(legacy);
    context().save();
    BackupManifest m;
    m.notes = { archivedNote(1) };

    // The file restore keeps the vault's note and changes nothing, so the link restore after it
    // meets the same pair and makes the copy.
    EXPECT_EQ(merge(m, std::nullopt), (RestoreCounts { 0, 1, 0 }));
    EXPECT_EQ(merge(m, u"iPhone"_s), (RestoreCounts { 0, 0, 1 }));
}

TEST_F(RestoreMergeTest, TheCopyNamesSayWhereTheyCameFrom)
{
    EXPECT_EQ(BackupService::conflictCopyNickname(u"Work"_s, u"iPhone"_s), u"Work · from iPhone"_s);
    EXPECT_EQ(BackupService::conflictCopyNickname(u""_s, u"iPhone"_s), u"from iPhone"_s);
    EXPECT_EQ(BackupService::conflictCopyNickname(u"Work"_s, u""_s), u"Work · from "_s);
    EXPECT_EQ(BackupService::conflictCopyName(u"Plans"_s, u"iPhone"_s), u"Plans (from iPhone)"_s);
    EXPECT_EQ(BackupService::conflictCopyName(u""_s, u"iPhone"_s), u"from iPhone"_s);
    // Both texts contain a place marker themselves. Filling a pattern with chained QString::arg
    // calls would go wrong: after the title brings in "50%1", the next call would replace that %1
    // instead of the pattern's own marker. Title and source have to go in together.
    EXPECT_EQ(BackupService::conflictCopyName(u"50%1"_s, u"%1"_s), u"50%1 (from %1)"_s);
}

// Every kind and its groups, and a password and a note that differ from the vault's.
class RepeatedRestoreTest : public RestoreMergeTest
{
protected:
    // Password 1 and note 3 share their ids with the records stored in SetUp but differ in
    // username and body. Password 2, note 4, document 5 and photo 6 are new, and each belongs to
    // one of the groups 50 to 53.
    BackupManifest archive()
    {
        BackupManifest m;
        m.passwordGroups = { { mergeID(50), u"Work"_s, Timestamp::fromReferenceSeconds(1), 3 } };
        m.noteGroups = { { mergeID(51), u"Home"_s, Timestamp::fromReferenceSeconds(1), 0 } };
        m.documentGroups = { { mergeID(52), u"Travel"_s, Timestamp::fromReferenceSeconds(1), 0 } };
        m.photoAlbums = { { mergeID(53), u"Sea"_s, Timestamp::fromReferenceSeconds(1), 0 } };
        auto grouped = archivedPassword(2);
        grouped.groupID = mergeID(50);
        m.passwords = { archivedPassword(1, u"phone's"_s), grouped };
        auto groupedNote = archivedNote(4);
        groupedNote.groupID = mergeID(51);
        m.notes = { archivedNote(3, u"Plans"_s, u"phone's"_s), groupedNote };
        BackupManifest::Document d;
        d.id = mergeID(5);
        d.kindRawValue = u"passport"_s;
        d.name = u"Passport"_s;
        d.imageFileNames = { u"P1"_s };
        d.groupID = mergeID(52);
        m.documents = { d };
        BackupManifest::Photo p;
        p.id = mergeID(6);
        p.name = u"Wave"_s;
        p.imageFileName = u"IMG"_s;
        p.thumbnailFileName = u"IMG"_s;
        p.albumID = mergeID(53);
        m.photos = { p };
        return m;
    }
    void SetUp() override
    {
        RestoreMergeTest::SetUp();
        // These two are the vault's own versions, with the default username and body, so the
        // archive's ids 1 and 3 meet a differing twin.
        storePassword(archivedPassword(1));
        storeNote(archivedNote(3));
    }
};

TEST_F(RepeatedRestoreTest, ASecondRestoreOfTheSameArchiveAddsNothing)
{
    // Six records in all: over the link, four are inserted and the two differing ones are copied,
    // which gives {4, 0, 2, 4}.
    const BackupManifest m = archive();
    // And its four groups, one of each kind.
    EXPECT_EQ(merge(m, u"iPhone"_s), (RestoreCounts { 4, 0, 2, 4 }));
    const auto counted = [&] {
        return std::array { all<PassItem>().size(),      all<Note>().size(),      all<DocumentItem>().size(),
                            all<PhotoItem>().size(),     all<PassGroup>().size(), all<NoteGroup>().size(),
                            all<DocumentGroup>().size(), all<PhotoAlbum>().size() };
    };
    const auto first = counted();
    // Three passwords are the vault's own, its copy and the new one; the notes add up the same
    // way. Documents, photos and the four kinds of group have one each.
    EXPECT_EQ(first, (std::array<size_t, 8> { 3, 3, 1, 1, 1, 1, 1, 1 }));

    // Password 1 and note 3 still differ from their twins, yet all six records count as kept. The
    // merge has to recognise the copies it made the first time, or each restore would add two
    // more.
    EXPECT_EQ(merge(m, u"iPhone"_s), (RestoreCounts { 0, 6, 0 }));
    EXPECT_EQ(merge(m, std::nullopt), (RestoreCounts { 0, 6, 0 }));
    EXPECT_EQ(counted(), first);
}

// The copy's id is not known here, so it is found as the password that is neither 1 nor 2. After
// the second merge the zero in the first place shows that it was not revived, and the zero in the
// third that it was not replaced.
TEST_F(RepeatedRestoreTest, AUserTrashedCopyIsNotMadeAgain)
{
    const BackupManifest m = archive();
    merge(m, u"iPhone"_s);
    for (const auto& item : all<PassItem>())
        if (item->id != mergeID(1) && item->id != mergeID(2))
            item->deletedAt = mergeTrashed;
    context().save();

    EXPECT_EQ(merge(m, u"iPhone"_s), (RestoreCounts { 0, 6, 0 }));
    EXPECT_EQ(all<PassItem>().size(), 3u);
}

TEST_F(RepeatedRestoreTest, GroupsComeFirstAndRecordsFindThem)
{
    Clock::setFixedNow(Timestamp::fromReferenceSeconds(9000));
    // Runs also when an ASSERT leaves the test early, so the fixed time cannot leak into other
    // tests.
    const auto resetClock = qScopeGuard([] { Clock::setFixedNow(std::nullopt); });
    // A group this vault has under another name keeps its name; the archive's records join it.
    auto noteGroup = std::make_shared<NoteGroup>(encryptString(u"Mine"_s), Timestamp::fromReferenceSeconds(7), 9);
    noteGroup->id = mergeID(51);
    context().insert(noteGroup);
    context().save();
    BackupManifest m = archive();
    // Its group 99 is neither in the archive nor in the vault. The password must still arrive,
    // just without a group.
    auto lost = archivedPassword(7);
    lost.groupID = mergeID(99);
    m.passwords.append(lost);

    // The note group was here: three groups added.
    EXPECT_EQ(merge(m, std::nullopt), (RestoreCounts { 5, 2, 0, 3 }));

    const auto passGroups = all<PassGroup>();
    ASSERT_EQ(passGroups.size(), 1u);
    EXPECT_EQ(passGroups[0]->id, mergeID(50));
    EXPECT_EQ(passGroups[0]->decryptedName(), u"Work"_s);
    EXPECT_EQ(passGroups[0]->order, 3);
    // A new group is dated with the moment of the restore, not with the 1 second the archive
    // gives; its name and order do come from the archive.
    EXPECT_EQ(passGroups[0]->createdAt, Timestamp::fromReferenceSeconds(9000));
    // Compares the pointers, so password 2 must refer to the same object the fetch returned.
    // Passwords 1 and 7 have no group.
    for (const auto& item : all<PassItem>())
        EXPECT_EQ(item->group, item->id == mergeID(2) ? passGroups[0] : nullptr);
    EXPECT_EQ(all<NoteGroup>().size(), 1u);
    EXPECT_EQ(noteGroup->decryptedName(), u"Mine"_s);
    EXPECT_EQ(noteGroup->order, 9);
    // Note 4 joins the group object made above, although the archive calls that group "Home"; note
    // 3 stays outside it.
    for (const auto& note : all<Note>())
        EXPECT_EQ(note->group, note->id == mergeID(4) ? noteGroup : nullptr);
    EXPECT_EQ(all<DocumentItem>().at(0)->group->id, mergeID(52));
    EXPECT_EQ(all<PhotoItem>().at(0)->album->decryptedName(), u"Sea"_s);
}

TEST_F(RestoreMergeTest, DocumentsAndPhotosAreInsertedOrRevivedButNeverCopied)
{
    BackupManifest m;
    for (int n = 0; n < 3; ++n) {
        BackupManifest::Document d;
        d.id = mergeID(n);
        d.kindRawValue = u"idCard"_s;
        d.name = u"Card"_s;
        d.idNumber = u"X1"_s;
        d.expiryDate = u"2031-02-03"_s;
        // Document n gets the first n names: none, then A, then A and B.
        d.imageFileNames = QStringList { u"A"_s, u"B"_s, u"C"_s }.mid(0, n);
        d.reminderDaysBefore = 30;
        d.createdAt = Timestamp::fromReferenceSeconds(40);
        d.order = n;
        m.documents.append(d);
    }
    BackupManifest::Photo photo;
    photo.id = mergeID(9);
    photo.name = u"Wave"_s;
    photo.imageFileName = u"IMG"_s;
    photo.thumbnailFileName = u"THUMB"_s;
    photo.byteCount = 3;
    photo.pixelWidth = 4;
    photo.pixelHeight = 5;
    m.photos = { photo };

    EXPECT_EQ(merge(m, std::nullopt), (RestoreCounts { 4, 0, 0 }));
    const auto documents = all<DocumentItem>();
    ASSERT_EQ(documents.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        const auto& d = *documents[n];
        EXPECT_EQ(d.id, mergeID(n));
        EXPECT_EQ(d.imageFileNames, m.documents[n].imageFileNames);
        // The separate front and back fields are filled from the list: the first name is the
        // front, the second the back. Without images the front is empty text while the back is
        // nullopt, so the two kinds of absence differ.
        EXPECT_EQ(d.frontImageFileName, n == 0 ? u""_s : u"A"_s);
        EXPECT_EQ(d.backImageFileName, n < 2 ? std::nullopt : std::optional(u"B"_s));
        EXPECT_EQ(opened(d.encryptedExpiryDate), u"2031-02-03"_s);
        EXPECT_EQ(d.reminderDaysBefore, 30);
        EXPECT_EQ(d.createdAt, Timestamp::fromReferenceSeconds(40));
    }
    const auto& storedPhoto = *all<PhotoItem>().at(0);
    EXPECT_EQ(storedPhoto.thumbnailFileName, u"THUMB"_s);
    EXPECT_EQ(storedPhoto.pixelHeight, 5);

    // Document 0 is now trashed, and the archive's names for documents 0 and 1 and the photo
    // differ from the stored ones.
    documents[0]->deletedAt = mergeTrashed;
    context().save();
    m.documents[0].name = u"Changed"_s;
    m.documents[1].name = u"Changed"_s;
    m.photos[0].name = u"Changed"_s;
    // Document 0 is revived; documents 1 and 2 and the photo are kept. Even with a source, a
    // changed name gives no copy for these kinds.
    EXPECT_EQ(merge(m, u"iPhone"_s), (RestoreCounts { 1, 3, 0 }));
    // Read through the pointer fetched earlier, so the revival must act on that same object. It
    // clears deletedAt and leaves the stored name "Card" alone.
    EXPECT_FALSE(documents[0]->deletedAt);
    EXPECT_EQ(opened(documents[0]->encryptedName), u"Card"_s);
    EXPECT_EQ(all<DocumentItem>().size(), 3u);
}

// The usernames differ and the source is the link, yet the second record counts as kept. A record
// inserted in this same run is no vault version to conflict with, so the first one wins.
TEST_F(RestoreMergeTest, AnIDTheArchiveNamesTwiceIsTakenOnce)
{
    BackupManifest m;
    m.passwords = { archivedPassword(1), archivedPassword(1, u"twin"_s) };
    EXPECT_EQ(merge(m, u"iPhone"_s), (RestoreCounts { 1, 1, 0 }));
    EXPECT_EQ(all<PassItem>().size(), 1u);
}

TEST_F(RestoreMergeTest, ALockedVaultLeavesNothingOfTheArchive)
{
    // Stored while the key is still there, since sealing its text needs it.
    storePassword(archivedPassword(1));
    BackupManifest m;
    m.passwordGroups = { { mergeID(50), u"Work"_s, Timestamp::fromReferenceSeconds(1), 0 } };
    m.passwords = { archivedPassword(2) };
    currentVaultKey.clear();

    // The archive holds a group as well as a password. After the exception neither may be pending
    // in the context, or a later save would write part of an archive that failed to restore.
    EXPECT_TRUE(throwsCase<CryptoError>([&] { BackupService::insertRecords(m, context(), std::nullopt); },
                                        CryptoError::keyMissing));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(all<PassItem>().size(), 1u);
    EXPECT_TRUE(all<PassGroup>().empty());
}

// A trashed document and a deleted audio item still own their files, so their ids must be among
// the results.
TEST_F(RestoreMergeTest, TheOwnersOfFilesAlreadyHereComeFromTheStoreAndTheAudioLists)
{
    auto document = std::make_shared<DocumentItem>(u"passport"_s, encryptString(u"P"_s), encryptString(u""_s),
                                                   encryptString(u""_s), u"F"_s);
    document->deletedAt = mergeTrashed;
    context().insert(document);
    auto photo = std::make_shared<PhotoItem>(encryptString(u"W"_s), u"I"_s, u"T"_s, 1, 1, 1);
    context().insert(photo);
    context().save();
    saveEncryptedJSONList(QList<AudioItem> { { u"R1"_s, u"Memo"_s, 1, std::nullopt, std::nullopt } },
                          AudioLibrary::recordingsFile);
    saveEncryptedJSONList(QList<AudioItem> { { u"o1"_s, u"Song"_s, 1, std::nullopt, mergeTrashed } },
                          AudioLibrary::deletedOthersFile);
    // The group "G" must not turn up among the owners: groups have no file of their own.
    saveEncryptedJSONList(QList<AudioGroup> { { u"G"_s, u"Group"_s, 0, {} } }, AudioLibrary::groupsFile);

    // The three sets are documents, photos and audio, in that order. Store records appear as
    // formatted UUID text, audio items under the ids in their lists.
    EXPECT_EQ(BackupService::existingFileOwnerIDs(context()),
              (BackupService::FileOwners {
                  { UuidText::format(document->id) }, { UuidText::format(photo->id) }, { u"R1"_s, u"o1"_s } }));

    // A list that cannot be parsed must not pass for an empty one, which would make its recordings
    // look as if nobody owned them. The exception carries the name of the damaged list.
    AudioTestSupport::writeSealed(AudioLibrary::deletedRecordingsFile, "not json");
    try {
        BackupService::existingFileOwnerIDs(context());
        ADD_FAILURE() << "a damaged list was read";
    } catch (const BackupServiceError& e) {
        EXPECT_EQ(e.code(), BackupServiceError::unreadableAudioMetadata);
        EXPECT_EQ(e.payload(), AudioLibrary::deletedRecordingsFile);
    }
}

} // namespace
