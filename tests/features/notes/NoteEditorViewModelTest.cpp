/*
 * Checks how the editor of an encrypted note loads, changes and stores its texts, by comparing
 * what it shows with what is read back from the store. Setting a title or body only schedules a
 * save, which is then run by the test itself, the autosave timer, the editor's destruction, the
 * application quitting or a lock. Text recognised in scans takes another path: the import belongs
 * to the model context, so it can outlive its editor, and it hands the text to the editor then
 * open or stores it in the note. Autosave is set to an hour by default, so a save seen in a test
 * has a known cause.
 */
#include "features/notes/NoteEditorViewModel.h"

#include "features/notes/NoteScanImport.h"
#include "platform/settings/DefaultSettings.h"
#include "support/Completion.h"
#include "support/LockServiceFixture.h"
#include "support/NoteScans.h"
#include "support/NoteStore.h"
#include "support/PdfFiles.h"
#include "support/StoreSnapshot.h"
#include "vault/lifecycle/VaultKeyStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

using namespace std::chrono_literals;

class NoteEditorViewModelTest : public NoteStoreTest
{
protected:
    // Each call makes a new editor, and the caller decides how long it lives. That matters here,
    // since destroying one with a save pending writes the note.
    std::unique_ptr<NoteEditorViewModel> editorFor(const std::shared_ptr<Note>& note)
    {
        auto editor = std::make_unique<NoteEditorViewModel>(note, context());
        // Long enough that no autosave runs unless a test waits for it.
        editor->setAutosaveDelay(1h);
        return editor;
    }
};

// A PNG whose caption the fake recogniser reads back as the image's text.
QByteArray captionedImage(const QString& caption)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The caption travels in the PNG's text entries and not in its pixels, so a fake recogniser
    // can return it exactly.
    image.setText(QStringLiteral("Caption"), caption);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// Recognition that waits until the test lets it finish, as a slow page does.
struct HeldRecognizer
{
    // Starts with no permits, so an image's recognition blocks until the test releases one. It is
    // shared because the recogniser's functions keep copies that may outlive this struct.
    std::shared_ptr<QSemaphore> release = std::make_shared<QSemaphore>();
    // Atomic, because the test carries on while a recognition is blocked, so the two run on
    // different threads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    ScanRecognizer recognizer() const
    {
        return { [release = release, calls = calls](const QImage& image) {
                    // Counted before the wait, so the number tells how many recognitions have
                    // begun, not how many have ended.
                    ++*calls;
                    release->acquire();
                    return image.text(QStringLiteral("Caption"));
                },
                 [calls = calls](const QByteArray& pdf) {
                     // A PDF does not wait and gives its own bytes back as text. One release is
                     // therefore enough for an import of one image and one PDF.
                     ++*calls;
                     return QString::fromUtf8(pdf);
                 },
                 &decodedWithCaption };
    }
};

} // namespace

TEST_F(NoteEditorViewModelTest, OpensTheTextsOnceWithoutSchedulingASave)
{
    const auto note = addNote({ QStringLiteral("Groceries"), QStringLiteral("Eggs\nMilk") });
    const auto editor = editorFor(note);
    EXPECT_EQ(editor->title(), QStringLiteral("Groceries"));
    EXPECT_EQ(editor->body(), QStringLiteral("Eggs\nMilk"));
    EXPECT_TRUE(editor->isReadable());
    EXPECT_FALSE(editor->isTrashed());
    EXPECT_EQ(editor->errorMessage(), std::nullopt);
    EXPECT_EQ(editor->lastSaved(), std::nullopt);
    EXPECT_FALSE(editor->hasPendingSave());

    // An empty body is also what an unreadable note shows, so the two have to be told apart by
    // isReadable() and not by the text.
    const auto empty = addNote({ QString(), QString() });
    EXPECT_TRUE(editorFor(empty)->isReadable()) << "an empty body sealed normally is readable";

    // A legacy note keeps its plaintext title until a save seals one.
    const auto legacy = std::make_shared<Note>(std::nullopt, encryptString(QStringLiteral("Old body")));
    legacy->info = QStringLiteral("Old title");
    context().insert(legacy);
    context().save();
    const auto legacyEditor = editorFor(legacy);
    EXPECT_EQ(legacyEditor->title(), QStringLiteral("Old title"));
    // Nothing was edited. An explicit save still writes what the editor holds, which is how the
    // old title gets sealed.
    legacyEditor->save();
    EXPECT_EQ(stored(*legacy).title, QStringLiteral("Old title"));
    EXPECT_TRUE(stored(*legacy).legacyTitleEmpty) << "the plaintext title goes once the title is sealed";
}

TEST_F(NoteEditorViewModelTest, ANoteWhoseBodyDoesNotOpenIsNeverWritten)
{
    // Sealing the body with a key that the vault does not have makes it impossible to open, while
    // the title stays readable.
    const SymmetricKey otherKey = SymmetricKey::random();
    const auto note = addNote({ QStringLiteral("Title") });
    note->encryptedNote = encryptData(QByteArrayLiteral("sealed elsewhere"), otherKey);
    context().save();
    // Compared as a whole after the attempt to save, so a write to any row would show, not only
    // one to the body.
    const std::string before = StoreSnapshot::rows(*container);

    const auto editor = editorFor(note);
    EXPECT_FALSE(editor->isReadable());
    EXPECT_EQ(editor->body(), QString());
    EXPECT_EQ(editor->title(), QStringLiteral("Title"));
    EXPECT_EQ(editor->errorMessage(),
              QStringLiteral("Unable to decrypt this note. Lock and unlock the app, then try again."));
    // Saving this text would replace ciphertext that may still open with the right key, so the
    // edit must not reach the store.
    editor->setBody(QStringLiteral("typed into a note that did not open"));
    editor->save();
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
    EXPECT_EQ(editor->lastSaved(), std::nullopt);

    // Only the body decides: a title that does not open leaves the note editable.
    const auto titleLost = addNote({ QString(), QStringLiteral("Body") });
    titleLost->encryptedInfo = encryptData(QByteArrayLiteral("x"), otherKey);
    context().save();
    const auto second = editorFor(titleLost);
    EXPECT_TRUE(second->isReadable());
    EXPECT_EQ(second->title(), QString());
    second->save();
    // The title that did not open reads as empty, and a blank title is filled from the body. The
    // save therefore replaces the unreadable title with "Body".
    EXPECT_EQ(stored(*titleLost).title, QStringLiteral("Body"));
}

TEST_F(NoteEditorViewModelTest, ANoteInRecentlyDeletedIsNotWritten)
{
    // The time in the last field is what puts the note among the deleted ones.
    const auto note = addNote({ QStringLiteral("Gone"), QStringLiteral("Body"), nullptr, 0, Clock::now() });
    const std::string before = StoreSnapshot::rows(*container);
    const auto editor = editorFor(note);
    EXPECT_TRUE(editor->isTrashed());
    editor->setTitle(QStringLiteral("Changed"));
    editor->save();
    EXPECT_EQ(StoreSnapshot::rows(*container), before);
    EXPECT_EQ(editor->lastSaved(), std::nullopt);
    // The refusal is silent, unlike that of a note that cannot be opened: being in the trash is
    // not an error.
    EXPECT_EQ(editor->errorMessage(), std::nullopt);
}

TEST_F(NoteEditorViewModelTest, ABlankTitleIsTakenFromTheBodysFirstLine)
{
    struct Case
    {
        const char* name;
        QString title;
        QString body;
        QString expected;
    };
    // Leaves room for exactly one more character before the limit of 60. The flag is two code
    // points and four UTF-16 units but counts as that one character, so it is kept whole and only
    // the "z" is cut off.
    const QString a59 = QString(59, u'a');
    // Leading line breaks are skipped, the line after them is trimmed, and at most 60 characters
    // of it are kept. Only empty lines are skipped: in "\t  \nEggs" the first line has characters
    // but trims to nothing, so the title stays as its three spaces and does not become "Eggs".
    const Case cases[] = {
        { "leading blank lines, spaces around", QStringLiteral("   "), QStringLiteral("\n\n  Shopping list  \nEggs"),
          QStringLiteral("Shopping list") },
        { "a first line of tab and spaces keeps the title blank", QStringLiteral("   "), QStringLiteral("\t  \nEggs"),
          QStringLiteral("   ") },
        { "CR LF is one break", QString(), QStringLiteral("\r\nHello"), QStringLiteral("Hello") },
        { "CR", QString(), QStringLiteral("\rOne\rTwo"), QStringLiteral("One") },
        { "VT and FF", QString(), QStringLiteral("\v\fOne\vTwo"), QStringLiteral("One") },
        { "NEL", QString(), QStringLiteral("\u0085One\u0085Two"), QStringLiteral("One") },
        { "line and paragraph separators", QString(), QStringLiteral("\u2028One\u2029Two"), QStringLiteral("One") },
        { "tabs and no-break spaces are trimmed", QString(), QStringLiteral("\t\u00a0Title\t"),
          QStringLiteral("Title") },
        { "75 characters give 60", QString(), QString(75, u'x'), QString(60, u'x') },
        { "a flag counts once", QString(), a59 + QStringLiteral("\U0001F1EB\U0001F1F7z"),
          a59 + QStringLiteral("\U0001F1EB\U0001F1F7") },
        { "a combining accent counts with its letter", QString(), a59 + QStringLiteral("e\u0301z"),
          a59 + QStringLiteral("e\u0301") },
        { "a title of a line break alone is blank", QStringLiteral("\n"), QStringLiteral("Body"),
          QStringLiteral("Body") },
        { "an empty body leaves the title", QStringLiteral(" "), QString(), QStringLiteral(" ") },
        { "a title that is not blank stays untrimmed", QStringLiteral(" My note "), QStringLiteral("Other"),
          QStringLiteral(" My note ") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = addNote({ c.title, c.body });
        const auto editor = editorFor(note);
        QSignalSpy titleChanged(editor.get(), &NoteEditorViewModel::titleChanged);
        editor->save();
        EXPECT_EQ(editor->title(), c.expected);
        EXPECT_EQ(stored(*note).title, c.expected);
        EXPECT_EQ(stored(*note).body, c.body);
        EXPECT_FALSE(editor->hasPendingSave()) << "the title from the body schedules no save of its own";
        // The signal follows a real change only: a case whose title is left as it was expects
        // none, and a title taken from the body expects one.
        EXPECT_EQ(titleChanged.count(), c.expected == c.title ? 0 : 1);
    }
}

TEST_F(NoteEditorViewModelTest, ARunOfChangesIsSavedOnceAfterTheLast)
{
    const auto note = addNote({ QString(), QString() });
    const auto editor = editorFor(note);
    editor->setAutosaveDelay(50ms);
    // Made after the note was added, so only saves that the editor causes are counted.
    QSignalSpy saves(&context(), &ModelContext::didSave);
    QSignalSpy lastSaved(editor.get(), &NoteEditorViewModel::lastSavedChanged);

    // Ten changes without returning to the event loop, so no timer can fire between them. Only the
    // wait below lets the autosave run.
    for (const QString letter : { "H", "e", "l", "l", "o", " ", "w", "o", "r", "l" })
        editor->setBody(editor->body() + letter);
    EXPECT_TRUE(editor->hasPendingSave());
    EXPECT_EQ(saves.count(), 0) << "nothing is written while typing";
    waitUntil(editor.get(), &NoteEditorViewModel::lastSavedChanged, [&] { return lastSaved.count() > 0; });
    EXPECT_FALSE(editor->hasPendingSave());
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(lastSaved.count(), 1);
    EXPECT_EQ(stored(*note).body, QStringLiteral("Hello worl"));
    // The note had no title, so the one autosave also takes it from the body.
    EXPECT_EQ(stored(*note).title, QStringLiteral("Hello worl"));
    EXPECT_EQ(editor->errorMessage(), std::nullopt);
}

TEST_F(NoteEditorViewModelTest, TheSameTextAgainStillSchedulesASaveButSignalsNothing)
{
    const auto note = addNote({ QStringLiteral("Title"), QStringLiteral("Body") });
    const auto editor = editorFor(note);
    QSignalSpy titleChanged(editor.get(), &NoteEditorViewModel::titleChanged);
    QSignalSpy bodyChanged(editor.get(), &NoteEditorViewModel::bodyChanged);
    editor->setTitle(QStringLiteral("Title"));
    EXPECT_TRUE(editor->hasPendingSave());
    // Clears the pending save, so that the one seen after the body is set again can only come from
    // that call.
    editor->save();
    editor->setBody(QStringLiteral("Body"));
    EXPECT_TRUE(editor->hasPendingSave());
    EXPECT_EQ(titleChanged.count(), 0);
    EXPECT_EQ(bodyChanged.count(), 0);
}

TEST_F(NoteEditorViewModelTest, ASaveWhileLockedLeavesTheStoredNoteAndSaysWhy)
{
    const auto note = addNote({ QStringLiteral("Title"), QStringLiteral("Body") });
    const auto editor = editorFor(note);
    editor->setTitle(QStringLiteral("New title"));
    editor->setBody(QStringLiteral("New body"));
    // Takes the key away without a lock service, so the editor gets no chance to save first and
    // then fails to seal the texts.
    currentVaultKey.clear();
    editor->save();
    ASSERT_TRUE(editor->errorMessage());
    EXPECT_TRUE(editor->errorMessage()->startsWith(QStringLiteral("Failed to save item: ")))
        << qPrintable(*editor->errorMessage());
    // The prefix alone would not tell the user anything, so a reason has to follow it.
    EXPECT_GT(editor->errorMessage()->size(), QStringLiteral("Failed to save item: ").size());
    EXPECT_EQ(editor->lastSaved(), std::nullopt);
    // Changes left in the shared context would otherwise be written along with the next save of
    // something else.
    EXPECT_FALSE(context().hasChanges()) << "rolled back";

    currentVaultKey.store(key);
    EXPECT_EQ(stored(*note).title, QStringLiteral("Title"));
    EXPECT_EQ(stored(*note).body, QStringLiteral("Body"));
    // The editor kept the typed texts through the failure, so the same call works once the key is
    // back, without typing them again.
    editor->save();
    EXPECT_EQ(editor->errorMessage(), std::nullopt) << "a save that works clears the message";
    EXPECT_TRUE(editor->lastSaved());
    EXPECT_EQ(stored(*note).body, QStringLiteral("New body"));
}

TEST_F(NoteEditorViewModelTest, AppendedTextFollowsABlankLine)
{
    struct Case
    {
        const char* name;
        QString body;
        QString text;
        QString expected;
    };
    // Two line breaks are put between the old text and the new, but only if there is old text:
    // "Note" becomes "Note\n\nTotal 12", while an empty body takes the text alone. A body of a
    // single space counts as text.
    const Case cases[] = {
        { "nothing to append", QStringLiteral("Note"), QString(), QStringLiteral("Note") },
        { "to an empty body", QString(), QStringLiteral("Total 12"), QStringLiteral("Total 12") },
        { "after a body", QStringLiteral("Note"), QStringLiteral("Total 12"), QStringLiteral("Note\n\nTotal 12") },
        { "spaces count as a body", QStringLiteral(" "), QStringLiteral("Total 12"), QStringLiteral(" \n\nTotal 12") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto editor = editorFor(addNote({ QStringLiteral("T"), c.body }));
        editor->appendRecognizedText(c.text);
        EXPECT_EQ(editor->body(), c.expected);
        // Appending nothing is not a change, so it must not schedule a write.
        EXPECT_EQ(editor->hasPendingSave(), !c.text.isEmpty());
    }
}

TEST_F(NoteEditorViewModelTest, MovingToAGroupSavesOrRollsBackWithTheBareDescription)
{
    const auto work = addGroup(QStringLiteral("Work"));
    const auto note = addNote({ QStringLiteral("T"), QStringLiteral("B") });
    const auto editor = editorFor(note);
    editor->moveToGroup(work);
    // Read back straight after the move: a change of group is stored at once and does not wait for
    // the autosave.
    EXPECT_EQ(stored(*note).group, QStringLiteral("Work"));
    editor->moveToGroup(nullptr);
    EXPECT_EQ(stored(*note).group, QString());

    // Writes fail only for this one move and are allowed again before anything is checked, so the
    // last part of the test can store its note.
    StoreSnapshot::failWritesTo(*container, "Note");
    editor->moveToGroup(work);
    StoreSnapshot::allowWritesTo(*container, "Note");
    EXPECT_EQ(note->group, nullptr) << "rolled back";
    ASSERT_TRUE(editor->errorMessage());
    EXPECT_FALSE(editor->errorMessage()->startsWith(QStringLiteral("Failed to save item:")));
    // Two moves succeeded before this one, yet the time of the last save is still unset: it stands
    // for the texts only.
    EXPECT_EQ(editor->lastSaved(), std::nullopt);

    // A note in "Recently Deleted" still changes group.
    const auto trashed = addNote({ QStringLiteral("T"), QStringLiteral("B"), nullptr, 1, Clock::now() });
    // Being in the trash blocks changes to the texts but not this one, which goes past the check
    // that save() makes.
    editorFor(trashed)->moveToGroup(work);
    EXPECT_EQ(stored(*trashed).group, QStringLiteral("Work"));
}

TEST_F(NoteEditorViewModelTest, AnEditorGoingAwaySavesWhatWaitsForItsAutosave)
{
    const auto note = addNote({ QStringLiteral("T"), QStringLiteral("B") });
    auto editor = editorFor(note);
    editor->setBody(QStringLiteral("typed just before leaving"));
    // With a delay of an hour the timer cannot have fired, so the stored text comes from the
    // destructor.
    editor.reset();
    EXPECT_EQ(stored(*note).body, QStringLiteral("typed just before leaving"));
}

TEST_F(NoteEditorViewModelTest, EditsTypedJustBeforeQuittingAreStored)
{
    const auto note = addNote({ QStringLiteral("T"), QStringLiteral("B") });
    const auto editor = editorFor(note);
    editor->setBody(QStringLiteral("typed just before quitting"));
    // The application's own quit path: the event loop ends and announces it.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    // A call to quit() before the loop runs would have no effect, hence the timer that fires once
    // exec() has started. The editor is still alive when exec() returns, so its destructor cannot
    // be what stored the text.
    QCoreApplication::exec();
    EXPECT_FALSE(editor->hasPendingSave());
    EXPECT_EQ(stored(*note).body, QStringLiteral("typed just before quitting"));
}

TEST_F(NoteEditorViewModelTest, TextReadFromScansIsStoredAfterTheEditorWentAway)
{
    const auto note = addNote({ QStringLiteral("Receipt"), QString() });
    HeldRecognizer held;
    auto editor = editorFor(note);
    ASSERT_TRUE(
        editor->importScans({ { captionedImage(QStringLiteral("Page one")) }, { QByteArrayLiteral("Page two"), true } },
                            held.recognizer()));
    // Found among the children of the context, not of the editor, which is why it goes on after
    // the editor is destroyed.
    NoteScanImport* import = context().findChild<NoteScanImport*>();
    ASSERT_TRUE(import);
    QEventLoop imported;
    // Connected while the first page is still held back, so the signal cannot come before the loop
    // listens for it.
    QObject::connect(import, &NoteScanImport::finished, &imported, &QEventLoop::quit);
    editor->setBody(QStringLiteral("typed"));
    // The user picks another note while the first page is still being read.
    editor->save();
    // The save before this left nothing pending, so the destructor has nothing to write and the
    // scanned text must reach the store through the import.
    editor.reset();
    // Only the image waits for a permit; the PDF that follows it runs through.
    held.release->release();
    imported.exec();
    EXPECT_EQ(held.calls->load(), 2);
    // Each page is appended after a blank line, in the order given, to the text typed after the
    // import had begun.
    EXPECT_EQ(stored(*note).body, QStringLiteral("typed\n\nPage one\n\nPage two"));
    EXPECT_EQ(stored(*note).title, QStringLiteral("Receipt"));
}

TEST_F(NoteEditorViewModelTest, AScanThatCannotBeDecodedIsNamedAndAddsNothing)
{
    const auto note = addNote({ QStringLiteral("Receipt"), QStringLiteral("Old") });
    const auto editor = editorFor(note);
    ASSERT_TRUE(editor->importScans({ { encryptedPdf(), true, QStringLiteral("locked.pdf") } },
                                    ScanRecognizer::standard()));
    // The import ends by itself once the last item was read.
    while (!context().findChildren<NoteScanImport*>().isEmpty())
        QTest::qWait(10);
    // The name given with the scan appears in the message, so that the user can tell which of
    // several files it was.
    EXPECT_EQ(editor->errorMessage(), QStringLiteral("locked.pdf needs a password."));
    EXPECT_EQ(editor->body(), QStringLiteral("Old"));
}

TEST_F(NoteEditorViewModelTest, TextReadFromScansGoesToTheEditorThatShowsTheNoteByThen)
{
    const auto note = addNote({ QStringLiteral("Receipt"), QStringLiteral("Old") });
    HeldRecognizer held;
    auto first = editorFor(note);
    ASSERT_TRUE(first->importScans({ { captionedImage(QStringLiteral("Page one")) } }, held.recognizer()));
    NoteScanImport* import = context().findChild<NoteScanImport*>();
    ASSERT_TRUE(import);
    QEventLoop imported;
    QObject::connect(import, &NoteScanImport::finished, &imported, &QEventLoop::quit);
    first->save();
    // From here until the next editor is made, no editor shows the note, and the recognition is
    // still blocked.
    first.reset();
    // The user comes back to the note and types on.
    const auto second = editorFor(note);
    // The import has to append to what the editor holds when the text arrives. The body it started
    // with was "Old", and going back to that would lose these words.
    second->setBody(QStringLiteral("Old and new"));
    held.release->release();
    imported.exec();
    EXPECT_EQ(second->body(), QStringLiteral("Old and new\n\nPage one"));
    // The text goes through the open editor like typed text and waits for its autosave. A direct
    // write would later be overwritten by that editor's own save.
    EXPECT_TRUE(second->hasPendingSave());
    EXPECT_EQ(stored(*note).body, QStringLiteral("Old")) << "no write behind the open editor's back";
}

TEST_F(NoteEditorViewModelTest, ScansAreRefusedForNotesThatWouldNotStoreThem)
{
    HeldRecognizer held;
    // Permits in advance: a recognition that was started by mistake would then run through and be
    // counted instead of blocking.
    held.release->release(10);
    const auto trashed = addNote({ QStringLiteral("T"), QStringLiteral("B"), nullptr, 0, Clock::now() });
    EXPECT_FALSE(editorFor(trashed)->importScans({ { captionedImage(QStringLiteral("x")) } }, held.recognizer()));

    const auto unreadable = addNote({ QStringLiteral("T"), QStringLiteral("B") });
    // A key made on the spot and kept nowhere, so the body cannot be opened.
    unreadable->encryptedNote = encryptData(QByteArrayLiteral("B"), SymmetricKey::random());
    context().save();
    const auto editor = editorFor(unreadable);
    EXPECT_FALSE(editor->importScans({ { captionedImage(QStringLiteral("x")) } }, held.recognizer()));
    // Gives work that was queued a chance to start, so that the count of zero means more than that
    // nothing had run yet.
    QTest::qWait(0);
    EXPECT_EQ(held.calls->load(), 0) << "nothing is read";
    EXPECT_EQ(editor->body(), QString()) << "nothing is shown that would never be stored";
}

namespace {

// A real lock service over the fake keychain, which holds this test's vault key.
class NoteEditorLockTest : public NoteEditorViewModelTest, public LockServiceFixture
{
protected:
    void SetUp() override
    {
        // The key has to be in the keychain before the unlock, which reads it from there. It is
        // the key that the fixture's notes are sealed with, so they can still be opened after a
        // lock and an unlock.
        keychain.put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount,
                     QByteArray(key.bytes().data(), key.bytes().size()));
        lockService().unlock();
        ASSERT_TRUE(waitForState(VaultLockService::State::unlocked));
        ASSERT_TRUE(currentVaultKey.hasKey());
    }
};

} // namespace

TEST_F(NoteEditorLockTest, EditsTypedJustBeforeALockAreStored)
{
    struct Case
    {
        const char* name;
        std::function<void()> lock;
    };
    // Two ways into the same lock: a direct command, and the application losing focus with the
    // delay set to 0 seconds. The setting stays in place afterwards, which does no harm because
    // that case is the last.
    const Case cases[] = {
        { "lock command", [this] { lockService().lock(); } },
        { "focus loss with the lock at once",
          [this] {
              settings.setValue(SettingsKey::autoLockSeconds, 0);
              emit events.didResignActive();
          } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = addNote({ QStringLiteral("T"), QStringLiteral("B") });
        const auto editor = editorFor(note);
        editor->setBody(QStringLiteral("typed just before the lock"));
        c.lock();
        // Already locked when the call returns, without an event loop in between, so the editor
        // has no later moment in which to save.
        ASSERT_EQ(lockService().state(), VaultLockService::State::locked);
        EXPECT_FALSE(currentVaultKey.hasKey());
        // Sealing needs the key, so the save has to happen before the key is cleared. A save
        // attempted afterwards would have failed and left its message here.
        EXPECT_EQ(editor->errorMessage(), std::nullopt);

        // The stored body can be opened only with the key back. This also leaves the vault
        // unlocked for the next case, which begins by adding a note.
        lockService().unlock();
        ASSERT_TRUE(waitForState(VaultLockService::State::unlocked));
        EXPECT_EQ(stored(*note).body, QStringLiteral("typed just before the lock"));
    }
}
