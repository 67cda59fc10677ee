/*
 * Runs a NotesViewModel against a note store and checks two sides of each step: what the model
 * reports (sections, selection, drafts, error message) and what was really written, read back
 * through stored(). Recognition is replaced by a fake that takes an image's text from its
 * "Caption" entry and a PDF's from its bytes, so expected note bodies can be spelled out exactly;
 * the last two tests use a model with its default recogniser instead. Failures are provoked by
 * clearing currentVaultKey or by blocking writes to "Note". The key must be put back before stored
 * texts are read again.
 */
#include "features/notes/NotesViewModel.h"

#include "support/Completion.h"
#include "support/HostileFiles.h"
#include "support/NoteScans.h"
#include "support/NoteStore.h"
#include "support/PdfFiles.h"
#include "support/StoreSnapshot.h"
#include "support/TextImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <mutex>

namespace {

// What the fake recognition was given, from whichever thread it ran on.
struct RecognitionLog
{
    // Held by the fake while it appends. The tests read the lists without it, which works because
    // they do so after the import has finished and no recognition is adding to them.
    std::mutex mutex;
    QList<QSize> imageSizes;
    // Whole sizes as handed over, the five bytes of "%PDF-" included: "%PDF-Total 12" is logged as
    // 13.
    QList<qsizetype> pdfSizes;
    // Collected with |=, so one call on the main thread is enough to leave it true for the rest of
    // the test.
    bool ranOnMainThread = false;
};

// Reads an image's "Caption" text as its text, and a PDF's bytes after "%PDF-" as its text.
ScanRecognizer fakeRecognizer(const std::shared_ptr<RecognitionLog>& log)
{
    // Taken when the recogniser is built, so fakeRecognizer has to be called on the main thread;
    // called elsewhere, the later comparison would be against the wrong thread. Both lambdas hold
    // the shared pointer, which keeps the log alive for as long as a recogniser exists.
    QThread* main = QThread::currentThread();
    return { [log, main](const QImage& image) {
                std::lock_guard lock(log->mutex);
                log->imageSizes.append(image.size());
                log->ranOnMainThread |= QThread::currentThread() == main;
                return image.text(QStringLiteral("Caption"));
            },
             [log, main](const QByteArray& pdf) {
                 std::lock_guard lock(log->mutex);
                 log->pdfSizes.append(pdf.size());
                 log->ranOnMainThread |= QThread::currentThread() == main;
                 // Bytes without the prefix give an empty text, not an error, so "junk" stands for
                 // a PDF in which nothing was found.
                 return pdf.startsWith("%PDF-") ? QString::fromUtf8(pdf.mid(5)) : QString();
             },
             &decodedWithCaption };
}

// Encodes a white picture in memory. The caption travels as a text entry inside the PNG, and with
// an empty caption no entry is written, so the fake then reads an empty text. Tests that check
// scaling pass their own size.
QByteArray pngImage(const QString& caption, QSize size = { 40, 20 })
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (!caption.isEmpty())
        image.setText(QStringLiteral("Caption"), caption);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Fixture with one model and one log for each test. The helpers turn sections and stored notes
// into short strings, so a whole arrangement is compared in one line and a failure prints it
// readably.
class NotesViewModelTest : public NoteStoreTest
{
protected:
    // The titles of each section, as "id: title: note, note".
    QStringList shown(const SidebarSelection& selection)
    {
        // Notes and groups are fetched again on each call, so the result reflects the store at
        // that moment and not an earlier list.
        QStringList out;
        for (const auto& section : model.sections(context().fetch<Note>(), context().fetch<NoteGroup>(), selection)) {
            QStringList titles;
            for (const auto& note : section.items)
                titles.append(model.title(*note));
            // A UUID written without braces has 32 digits and 4 hyphens, 36 characters, while the
            // fixed ids "ungrouped" and "all" are shorter. Group ids differ between runs, so they
            // are replaced by a constant that can be compared.
            const QString id = section.id.size() == 36 ? QStringLiteral("<group>") : section.id;
            out.append(id + QStringLiteral(": ") + section.title + QStringLiteral(": ")
                       + titles.join(QStringLiteral(", ")));
        }
        return out;
    }

    // The titles of the stored notes from the highest order down, with their orders.
    QStringList storedOrder()
    {
        auto all = stored();
        std::vector<Stored> notes;
        for (const auto& [id, note] : all)
            notes.push_back(note);
        // The map runs by id, which says nothing about position, hence the sort. Equal orders
        // would come out in an unspecified sequence, so callers need notes with distinct orders.
        std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.order > b.order; });
        QStringList out;
        for (const auto& note : notes)
            out.append(note.title + QString::number(note.order));
        return out;
    }

    // Each import that ends here is also checked for its indicator: recognition must be reported
    // as over once the future is finished, whether a note was made or the import failed.
    void waitForImport(const QFuture<void>& import)
    {
        waitForFinished(import);
        EXPECT_FALSE(model.isRecognizing());
    }

    // Returns the path inside the test's directory. The QFile closes when the function ends, so
    // the bytes are on disk before the caller can use the path. The open is checked with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString file = directory.filePath(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    // Must stay above the model: members are initialised in the order they are declared, and the
    // model's recogniser copies this pointer.
    std::shared_ptr<RecognitionLog> log = std::make_shared<RecognitionLog>();
    NotesViewModel model { fakeRecognizer(log) };
};

const SidebarSelection vault = SidebarSelection::vault(VaultSection::notes);
const SidebarSelection trash = SidebarSelection::trash(VaultSection::notes);
const SidebarSelection ungrouped = SidebarSelection::ungrouped(VaultSection::notes);

} // namespace

// Orders are chosen to disagree with the order of insertion, for groups and notes alike, so a list
// that merely kept insertion order would fail.
TEST_F(NotesViewModelTest, TheVaultIsGroupedInTheGroupsOrderWithOtherLast)
{
    EXPECT_EQ(shown(vault), QStringList());
    addNote({ QStringLiteral("Loose"), QString(), nullptr, 1 });
    EXPECT_EQ(shown(vault), QStringList({ "ungrouped: : Loose" })) << "the only section has no title";

    const auto three = addGroup(QStringLiteral("Three"), 3);
    const auto one = addGroup(QStringLiteral("One"), 1);
    // Order 0 would put this group first, but its one note is deleted, so the vault shows no
    // section for it and three sections remain.
    const auto gone = addGroup(QStringLiteral("Gone"), 0);
    addNote({ QStringLiteral("Low"), QString(), three, 2 });
    addNote({ QStringLiteral("High"), QString(), three, 6 });
    addNote({ QStringLiteral("Single"), QString(), one, 4 });
    addNote({ QStringLiteral("Deleted"), QString(), gone, 9, Clock::now() });
    addNote({ QStringLiteral("Newest"), QString(), nullptr, 8 });

    const auto sections = model.sections(context().fetch<Note>(), context().fetch<NoteGroup>(), vault);
    ASSERT_EQ(sections.size(), 3u);
    // The helper hides group ids, so the real one is compared here. One comes first because its
    // order 1 is below Three's 3; notes run the other way, highest first.
    EXPECT_EQ(sections[0].id, UuidText::format(one->id));
    EXPECT_EQ(shown(vault),
              QStringList({ "<group>: One: Single", "<group>: Three: High, Low", "ungrouped: Other: Newest, Loose" }));

    EXPECT_EQ(shown(SidebarSelection::group(VaultSection::notes, UuidText::format(three->id))),
              QStringList({ "all: : High, Low" }));
    // A selected group gives one untitled section even when nothing is in it, unlike the vault,
    // which gives no section at all when it is empty.
    EXPECT_EQ(shown(SidebarSelection::group(VaultSection::notes, UuidText::format(gone->id))),
              QStringList({ "all: : " }));
    EXPECT_EQ(shown(ungrouped), QStringList({ "all: : Newest, Loose" }));
}

// Orders 3, 2, 1 belong to deletion times 1000, 5000, 9000. Listing the newest deletion first
// would give Late, Middle, Early, the reverse of what is expected.
TEST_F(NotesViewModelTest, RecentlyDeletedRunsByOrderWhateverTheDeletionDates)
{
    addNote({ QStringLiteral("Live"), QString(), nullptr, 5 });
    addNote({ QStringLiteral("Early"), QString(), nullptr, 3, Timestamp::fromUnixSeconds(1000) });
    addNote({ QStringLiteral("Late"), QString(), nullptr, 1, Timestamp::fromUnixSeconds(9000) });
    addNote({ QStringLiteral("Middle"), QString(), nullptr, 2, Timestamp::fromUnixSeconds(5000) });
    EXPECT_EQ(shown(trash), QStringList({ "all: : Early, Middle, Late" }));
}

TEST_F(NotesViewModelTest, SearchFindsTitleOrBodyAndOpensABodyOnlyWhenTheTitleMisses)
{
    addNote({ QStringLiteral("Shopping MILK"), QStringLiteral("eggs"), nullptr, 3 });
    addNote({ QStringLiteral("Dairy"), QStringLiteral("Buy milk\ntomorrow"), nullptr, 2 });
    addNote({ QStringLiteral("Other"), QStringLiteral("nothing"), nullptr, 1 });
    addNote({ QStringLiteral("Old milk"), QString(), nullptr, 0, Clock::now() });

    // Leading blanks and letter case must not count: "  Milk" finds "MILK" in one title and "milk"
    // in the other note's body. The deleted match appears only under the trash selection.
    model.setSearchText(QStringLiteral("  Milk"));
    EXPECT_EQ(shown(vault), QStringList({ "ungrouped: : Shopping MILK, Dairy" }));
    EXPECT_EQ(shown(trash), QStringList({ "all: : Old milk" }));
    model.setSearchText(QStringLiteral("\tzzz "));
    EXPECT_EQ(shown(vault), QStringList());

    // A body is opened only for a note whose title does not match.
    NotesViewModel fresh { fakeRecognizer(log) };
    // Shopping and Other contain an "o" in their titles, Dairy does not, so only Dairy's body has
    // to be opened: 3 titles and 1 body make 4 cached texts. The new model is needed because the
    // first one has already opened texts for its own searches. The deleted note adds nothing,
    // being outside the vault selection.
    fresh.setSearchText(QStringLiteral("o"));
    fresh.sections(context().fetch<Note>(), {}, vault);
    EXPECT_EQ(fresh.textCache().count(), 3 + 1) << "three titles, and the body of Dairy alone";
}

TEST_F(NotesViewModelTest, RowsShowPlaceholdersForEmptyOrUnreadableTexts)
{
    const auto empty = addNote({ QString(), QStringLiteral("  \n ") });
    EXPECT_EQ(model.title(*empty), QStringLiteral("New Note"));
    EXPECT_EQ(model.preview(*empty), QStringLiteral("No additional text"));

    // Outer blanks are trimmed and each line feed becomes one space, so the empty line between
    // "second" and "third" leaves two spaces there.
    const auto full = addNote({ QStringLiteral("Title"), QStringLiteral("  first\nsecond\n\nthird  ") });
    EXPECT_EQ(model.title(*full), QStringLiteral("Title"));
    EXPECT_EQ(model.preview(*full), QStringLiteral("first second  third"));

    const auto damaged = addNote({ QStringLiteral("Milk"), QStringLiteral("Milk") });
    // Sealed with a random key that is not the vault's, so neither text can be opened. Title and
    // preview fall back to their placeholders, and the search for "milk" must miss although that
    // is the word sealed inside.
    damaged->encryptedInfo = encryptData(QByteArrayLiteral("Milk"), SymmetricKey::random());
    damaged->encryptedNote = encryptData(QByteArrayLiteral("Milk"), SymmetricKey::random());
    context().save();
    EXPECT_EQ(model.title(*damaged), QStringLiteral("New Note"));
    EXPECT_EQ(model.preview(*damaged), QStringLiteral("No additional text"));
    model.setSearchText(QStringLiteral("milk"));
    EXPECT_FALSE(model.matches(*damaged, vault, QStringLiteral("milk")));

    // The name of this note stands in the plain info field, and the title has to come from there
    // instead of falling back to the placeholder.
    const auto legacy = std::make_shared<Note>(std::nullopt, encryptString(QString()));
    legacy->info = QStringLiteral("Legacy");
    context().insert(legacy);
    EXPECT_EQ(model.title(*legacy), QStringLiteral("Legacy"));
}

TEST_F(NotesViewModelTest, ANewNoteGoesOnTopAndAnEmptyOneIsADraft)
{
    const auto work = addGroup(QStringLiteral("Work"));
    QSignalSpy selected(&model, &NotesViewModel::selectedIDChanged);
    model.createNote(QString(), QString(), UuidText::format(work->id), context());
    ASSERT_TRUE(model.selectedID());
    const QUuid draft = *model.selectedID();
    // Empty title and empty body together make a draft, which is also the note that asks for the
    // keyboard focus.
    EXPECT_EQ(model.draftIDs(), QSet<QUuid>({ draft }));
    EXPECT_EQ(model.focusedNewNoteID(), draft);
    auto all = stored();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.begin()->second.order, 0) << "the first note";
    EXPECT_EQ(all.begin()->second.group, QStringLiteral("Work"));

    // The first note in "Recently Deleted" still counts for the next order.
    context().fetch<Note>().front()->deletedAt = Clock::now();
    context().save();
    model.createNote(QStringLiteral("Title"), QStringLiteral(" "), std::nullopt, context());
    EXPECT_NE(model.selectedID(), draft);
    EXPECT_EQ(model.draftIDs().size(), 1) << "a body of one space is no draft";
    // A note made with content becomes the selection but does not take over the focus, which still
    // names the earlier draft.
    EXPECT_EQ(model.focusedNewNoteID(), draft);
    const Stored second = stored()[UuidText::format(*model.selectedID())];
    EXPECT_EQ(second.order, 1);
    EXPECT_EQ(second.title, QStringLiteral("Title"));
    EXPECT_EQ(second.body, QStringLiteral(" "));
    EXPECT_EQ(second.group, QString());

    // No stored group has this id. The note is made all the same, without a group and without an
    // error message.
    model.createNote(QString(), QString(), QStringLiteral("00000000-0000-0000-0000-000000000000"), context());
    EXPECT_EQ(stored()[UuidText::format(*model.selectedID())].group, QString()) << "an unknown group is none";
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(NotesViewModelTest, ANoteThatCouldNotBeMadeLeavesNothingBehind)
{
    // Without a key the texts cannot be sealed, so this attempt fails before there is a note to
    // save. The second attempt below gets past sealing and fails at the save.
    currentVaultKey.clear();
    model.createNote(QStringLiteral("T"), QStringLiteral("B"), std::nullopt, context());
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(model.selectedID(), std::nullopt);
    currentVaultKey.store(key);
    EXPECT_TRUE(context().fetch<Note>().empty());

    // Cleared so that the message asserted further down can only come from the second failure.
    model.setErrorMessage(std::nullopt);
    StoreSnapshot::failWritesTo(*container, "Note");
    model.createNote(QStringLiteral("Failed"), QStringLiteral("B"), std::nullopt, context());
    StoreSnapshot::allowWritesTo(*container, "Note");
    ASSERT_TRUE(model.errorMessage());
    EXPECT_EQ(model.selectedID(), std::nullopt);
    EXPECT_TRUE(model.draftIDs().isEmpty());
    EXPECT_TRUE(context().fetch<Note>().empty()) << "no note the user was told failed";
    // The next save of anything else must not store it either.
    addGroup(QStringLiteral("Later"));
    EXPECT_TRUE(stored().empty());
}

TEST_F(NotesViewModelTest, ABlankDraftIsDiscardedWhenLeftAndAWrittenOneStays)
{
    model.createNote(QString(), QString(), std::nullopt, context());
    const QUuid blank = *model.selectedID();
    model.createNote(QString(), QString(), std::nullopt, context());
    const QUuid written = *model.selectedID();
    model.createNote(QString(), QString(), std::nullopt, context());
    const QUuid locked = *model.selectedID();
    // The indexes below depend on the fetch returning the notes in the order they were made: 0 is
    // blank, 1 is written, 2 is locked.
    auto notes = context().fetch<Note>();
    notes[0]->setInfo(QStringLiteral(" \n\t"));
    // A line separator, U+2028, counts as blank just like spaces, tabs and line feeds, so this
    // note has no text in title or body.
    notes[0]->encryptedNote = encryptString(QStringLiteral("\n \u2028"));
    notes[1]->encryptedNote = encryptString(QStringLiteral("word"));
    context().save();

    model.discardEmptyDraft(blank, {}, context());
    EXPECT_TRUE(model.draftIDs().contains(blank)) << "a note not in the list stays a draft";
    model.discardEmptyDraft(blank, notes, context());
    // The note has a word in its body, so it is kept and merely stops being a draft. Only the
    // locked one is left in the set.
    model.discardEmptyDraft(written, notes, context());
    EXPECT_EQ(stored().count(UuidText::format(blank)), 0u);
    EXPECT_EQ(stored().count(UuidText::format(written)), 1u);
    EXPECT_EQ(model.draftIDs(), QSet<QUuid>({ locked }));

    // The vault locked as the screen went away: nothing opens, so nothing is deleted.
    currentVaultKey.clear();
    // Without the key an unreadable text must not be taken for an empty one, or a written note
    // could be lost. The note stays in the store but leaves the draft set.
    model.discardEmptyDraft(locked, notes, context());
    currentVaultKey.store(key);
    EXPECT_EQ(stored().count(UuidText::format(locked)), 1u);
    EXPECT_TRUE(model.draftIDs().isEmpty());

    // Only notes made empty here are drafts.
    const auto other = addNote({ QString(), QString() });
    // Just as empty as the blank draft, but added straight to the store and never listed in
    // draftIDs, so discarding must leave it alone.
    model.discardEmptyDraft(other->id, context().fetch<Note>(), context());
    EXPECT_EQ(stored().count(UuidText::format(other->id)), 1u);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

// A move hands over some of the notes in their new sequence. They share out the places those same
// notes held in the overall sequence, then every note is numbered from the top down to 0.
TEST_F(NotesViewModelTest, MovingWithinASectionKeepsTheOtherNotesPlacesAndRenumbersAll)
{
    const auto group = addGroup(QStringLiteral("G"));
    std::map<QString, std::shared_ptr<Note>> n;
    for (const char* name : { "A", "B", "C", "D", "E", "F" }) {
        const bool inGroup = QByteArray("BDF").contains(name[0]);
        // Orders start as A5 B4 C3 D2 E1 F0, with B, D and F in the group.
        n[QString::fromLatin1(name)]
            = addNote({ QString::fromLatin1(name), QString(), inGroup ? group : nullptr, qint64(5 - (name[0] - 'A')) });
    }
    // The three hold the second, fourth and sixth places. Filling these with F, B, D gives A F C B
    // E D, numbered 5 to 0.
    model.move({ n["F"], n["B"], n["D"] }, context());
    EXPECT_EQ(storedOrder(), QStringList({ "A5", "F4", "C3", "B2", "E1", "D0" }));

    // Notes in "Recently Deleted" are renumbered too.
    n["C"]->deletedAt = Clock::now();
    n["E"]->deletedAt = Clock::now();
    n["A"]->order = 40;
    context().save();
    // By order the notes now stand as A40 F4 C3 B2 E1 D0. B and F swap places, giving A B C F E D;
    // numbering closes the gap, so A goes from 40 to 5, while D keeps its place without being
    // named in the move.
    model.move({ n["B"], n["F"] }, context());
    EXPECT_EQ(storedOrder(), QStringList({ "A5", "B4", "C3", "F2", "E1", "D0" }));
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    // A failed reorder leaves every order as stored.
    StoreSnapshot::failWritesTo(*container, "Note");
    model.move({ n["F"], n["B"] }, context());
    StoreSnapshot::allowWritesTo(*container, "Note");
    EXPECT_TRUE(model.errorMessage());
    // Looks at the note in memory, where a failed save could leave the new number; the next line
    // looks at the store.
    EXPECT_EQ(n["B"]->order, 4);
    EXPECT_EQ(storedOrder(), QStringList({ "A5", "B4", "C3", "F2", "E1", "D0" }));
}

TEST_F(NotesViewModelTest, TrashRestoreAndDeleteKeepTheSelectionRight)
{
    const auto a = addNote({ QStringLiteral("A"), QString(), nullptr, 2 });
    const auto b = addNote({ QStringLiteral("B"), QString(), nullptr, 1 });
    model.setSelectedID(a->id);
    model.moveToTrash(b, context());
    EXPECT_EQ(model.selectedID(), a->id) << "another note leaves the selection alone";
    EXPECT_TRUE(stored(*b).deleted);
    model.moveToTrash(a, context());
    EXPECT_EQ(model.selectedID(), std::nullopt);

    // Restoring A brings back that note alone. B is still in the trash, so the vault lists a
    // single title.
    model.restore(a, context());
    EXPECT_FALSE(stored(*a).deleted);
    EXPECT_EQ(shown(vault), QStringList({ "ungrouped: : A" })) << "back at the place its order gives";

    model.setSelectedID(b->id);
    model.deletePermanently(b, context());
    EXPECT_EQ(model.selectedID(), std::nullopt);
    EXPECT_EQ(stored().size(), 1u);

    // A failed move to "Recently Deleted" clears the selection all the same.
    model.setSelectedID(a->id);
    StoreSnapshot::failWritesTo(*container, "Note");
    // Clearing the selection does not depend on the save: the deletion date is rolled back, the
    // selection is not brought back.
    model.moveToTrash(a, context());
    StoreSnapshot::allowWritesTo(*container, "Note");
    EXPECT_EQ(model.selectedID(), std::nullopt);
    EXPECT_FALSE(a->deletedAt) << "rolled back";
    EXPECT_TRUE(model.errorMessage());
}

TEST_F(NotesViewModelTest, EmptyingRecentlyDeletedRemovesOnlyTrashedNotesAndSaves)
{
    addNote({ QStringLiteral("Live") });
    addNote({ QStringLiteral("Gone"), QString(), nullptr, 1, Clock::now() });
    // The whole list is passed, live notes included, so picking out the trashed ones is the
    // model's task.
    model.emptyTrash(context().fetch<Note>(), context());
    EXPECT_EQ(storedOrder(), QStringList({ "Live0" }));
}

TEST_F(NotesViewModelTest, AFailedMoveToAGroupIsUndoneAndReported)
{
    const auto work = addGroup(QStringLiteral("Work"));
    const auto note = addNote({ QStringLiteral("N") });
    model.setGroup(note, work, context());
    EXPECT_EQ(stored(*note).group, QStringLiteral("Work"));
    model.setGroup(note, nullptr, context());
    EXPECT_EQ(stored(*note).group, QString());

    StoreSnapshot::failWritesTo(*container, "Note");
    // The note is without a group at this point, so after the failure both the object in memory
    // and the store must again say none.
    model.setGroup(note, work, context());
    StoreSnapshot::allowWritesTo(*container, "Note");
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(note->group, nullptr) << "the list shows where the note really is";
    addGroup(QStringLiteral("Later"));
    EXPECT_EQ(stored(*note).group, QString()) << "a later save does not store the failed move";
}

TEST_F(NotesViewModelTest, ScansMakeOneNoteOfTheirTextsInOrder)
{
    const auto work = addGroup(QStringLiteral("Work"));
    struct Case
    {
        const char* name;
        // Each item is the scan's bytes, with true as the second value for a PDF; left out, the
        // bytes are read as an image.
        std::vector<ScanItem> items;
        QString title;
        QString expectedTitle;
        QString expectedBody;
    };
    const Case cases[] = {
        { "two images",
          { { pngImage(QStringLiteral("Page one")) }, { pngImage(QStringLiteral("Page two")) } },
          QStringLiteral("Receipt"),
          QStringLiteral("Receipt"),
          QStringLiteral("Page one\n\nPage two") },
        { "an image that does not decode, then a PDF",
          { { QByteArrayLiteral("not an image") }, { QByteArrayLiteral("%PDF-Invoice 7"), true } },
          QStringLiteral("Invoice"),
          QStringLiteral("Invoice"),
          QStringLiteral("Invoice 7") },
        { "no title",
          { { pngImage(QStringLiteral("Text")) } },
          QString(),
          QStringLiteral("Scanned Note"),
          QStringLiteral("Text") },
        { "texts of spaces count, empty ones do not",
          { { pngImage(QStringLiteral("  ")) }, { pngImage(QString()) }, { QByteArrayLiteral("%PDF-x"), true } },
          QStringLiteral(" "),
          QStringLiteral(" "),
          QStringLiteral("  \n\nx") },
    };
    // The four cases share one model. Items without text are dropped and the others joined by an
    // empty line: in the last case "  ", "" and "x" become "  \n\nx". Only an empty title is
    // replaced by "Scanned Note"; a title of one space is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy recognizing(&model, &NotesViewModel::recognizingChanged);
        const auto import = model.importScans(c.items, c.title, UuidText::format(work->id), context());
        // The flag has to be up as soon as the call returns, before any waiting. The spy is new
        // for each case, so its count of 2 is one change to on and one to off.
        EXPECT_TRUE(model.isRecognizing());
        waitForImport(import);
        EXPECT_EQ(recognizing.count(), 2);
        ASSERT_TRUE(model.selectedID());
        const Stored note = stored()[UuidText::format(*model.selectedID())];
        EXPECT_EQ(note.title, c.expectedTitle);
        EXPECT_EQ(note.body, c.expectedBody);
        EXPECT_EQ(note.group, QStringLiteral("Work"));
        EXPECT_TRUE(model.draftIDs().isEmpty());
        EXPECT_EQ(model.errorMessage(), std::nullopt);
    }
    EXPECT_FALSE(log->ranOnMainThread);
}

TEST_F(NotesViewModelTest, ScansWithoutTextMakeNoNote)
{
    for (const std::vector<ScanItem>& items :
         { std::vector<ScanItem>(),
           std::vector<ScanItem> { { pngImage(QString()) }, { QByteArrayLiteral("junk"), true } } }) {
        // Without this the second round could pass on the message left by the first.
        model.setErrorMessage(std::nullopt);
        waitForImport(model.importScans(items, QStringLiteral("T"), std::nullopt, context()));
        EXPECT_EQ(model.errorMessage(), QStringLiteral("No text was found in the scan."));
        EXPECT_EQ(model.selectedID(), std::nullopt);
    }
    EXPECT_TRUE(stored().empty());

    // The vault locked during recognition: the note cannot be sealed, and the indicator still ends.
    model.setErrorMessage(std::nullopt);
    const auto import = model.importScans({ { pngImage(QStringLiteral("x")) } }, QString(), std::nullopt, context());
    // Taken away after the import has started and before it is waited for, so the key is missing
    // when the note's texts have to be sealed.
    currentVaultKey.clear();
    waitForImport(import);
    currentVaultKey.store(key);
    EXPECT_TRUE(model.errorMessage());
    EXPECT_TRUE(stored().empty());
}

TEST_F(NotesViewModelTest, FilesAreReadWithinTheSizeLimitAndImagesAreBroughtDown)
{
    const QString receipt = writeFile(QStringLiteral("Receipt.final.pdf"), QByteArrayLiteral("%PDF-Total 12"));
    // Filled to the last permitted byte, with its suffix in capitals, and still handed over as a
    // PDF. It holds only spaces, so it adds no text to the note.
    const QString atLimit = writeFile(QStringLiteral("limit.PDF"), QByteArray(NotesViewModel::maxImportFileSize, ' '));
    QFile big(directory.filePath(QStringLiteral("big.png")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Resizing gives the file its length, one byte over the limit, without building that much
    // content in memory.
    ASSERT_TRUE(big.resize(NotesViewModel::maxImportFileSize + 1));
    big.close();
    // The longer side is brought down to 4000 with the proportions kept: 4800 by 2400 becomes 4000
    // by 2000, and the tall one, 300 by 5000, becomes 240 by 4000. The tall file has no suffix at
    // all and is still read as an image.
    const QString large = writeFile(QStringLiteral("large.png"), pngImage(QString(), { 4800, 2400 }));
    const QString tall = writeFile(QStringLiteral("tall"), pngImage(QStringLiteral("Tall"), { 300, 5000 }));
    const QString missing = directory.filePath(QStringLiteral("Missing.pdf"));

    waitForImport(
        model.importFiles({ missing, receipt, atLimit, big.fileName(), large, tall }, std::nullopt, context()));
    EXPECT_EQ(log->pdfSizes, QList<qsizetype>({ 13, NotesViewModel::maxImportFileSize }))
        << "the file of exactly 25 MB is read; the larger one is not";
    EXPECT_EQ(log->imageSizes, QList<QSize>({ { 4000, 2000 }, { 240, 4000 } }));
    EXPECT_FALSE(log->ranOnMainThread);
    ASSERT_TRUE(model.selectedID());
    const Stored note = stored()[UuidText::format(*model.selectedID())];
    EXPECT_EQ(note.title, QStringLiteral("Missing")) << "the first file names the note, read or not";
    EXPECT_EQ(note.body, QStringLiteral("Total 12\n\nTall"));
    // The missing file is passed over without a message of its own; only the one that is too large
    // is named.
    EXPECT_EQ(model.errorMessage(), QStringLiteral("big.png is larger than 25 MB."));

    model.setErrorMessage(std::nullopt);
    waitForImport(model.importFiles({ big.fileName() }, std::nullopt, context()));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("big.png is larger than 25 MB.\nNo text was found in the scan."));
    // Only the last suffix is dropped from a file name to make a title, so "final" stays.
    waitForImport(model.importFiles({ receipt }, std::nullopt, context()));
    EXPECT_EQ(stored()[UuidText::format(*model.selectedID())].title, QStringLiteral("Receipt.final"));
}

TEST_F(NotesViewModelTest, FilesThatCannotBeDecodedAreNamedAndAddNothing)
{
    const QString loop = writeFile(QStringLiteral("loop.pdf"), selfReferencingPageTreePdf());
    const QString locked = writeFile(QStringLiteral("locked.pdf"), encryptedPdf());
    const QString canvas = writeFile(QStringLiteral("canvas.gif"), hugeCanvasGif());

    // Built without a fake, so the files go to the model's default decoders.
    NotesViewModel deviceModel;
    const auto import = deviceModel.importFiles({ loop, locked, canvas }, std::nullopt, context());
    // The decoder that hangs on the first file is killed at its limit.
    while (!import.isFinished())
        QTest::qWait(10);
    // One line for each file in the order given, then the general line because none of them
    // produced a text.
    EXPECT_EQ(deviceModel.errorMessage(),
              QStringLiteral("loop.pdf could not be read in time.\nlocked.pdf needs a password.\ncanvas.gif is too "
                             "large to be read.\nNo text was found in the scan."));
    EXPECT_FALSE(deviceModel.selectedID());
    EXPECT_TRUE(stored().empty());
}

TEST_F(NotesViewModelTest, AScannedPageIsReadByTheDeviceRecogniser)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png")
        .write(drawTextPage({ QStringLiteral("Shopping list"), QStringLiteral("Eggs and milk") }).image);
    const QString page = writeFile(QStringLiteral("Groceries.png"), png);

    NotesViewModel deviceModel;
    const auto import = deviceModel.importFiles({ page }, std::nullopt, context());
    waitForFinished(import);
    ASSERT_TRUE(deviceModel.selectedID()) << qPrintable(deviceModel.errorMessage().value_or(QString()));
    const Stored note = stored()[UuidText::format(*deviceModel.selectedID())];
    EXPECT_EQ(note.title, QStringLiteral("Groceries"));
    // Compared in normalised form, lower case and on one line, so differences in case or spacing
    // do not fail the test. The next check counts line feeds in the raw body, since the normalised
    // text no longer shows them.
    EXPECT_EQ(normalisedText(note.body), QStringLiteral("shopping list eggs and milk"));
    EXPECT_EQ(note.body.count(u'\n'), 1) << "one line feed between the lines";
}
