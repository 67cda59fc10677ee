/*
 * Builds a note editor on a test store, works it through key presses, clipboard pastes, drag
 * events, button clicks and menu actions, and compares the widgets, the view model and the stored
 * note. A test adds its notes, gets an editor from makeEditor, acts on it, then reads the result
 * on screen or through stored(). Because the fixture sets the autosave delay to an hour, text
 * reaches the store only when the editor is hidden, destroyed or told to save. Text read from
 * pictures and PDFs arrives later than the call that offers them, so those checks wait first.
 */
#include "features/notes/NoteEditorView.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/TrashedItemBanner.h"
#include "common/DateStyle.h"
#include "support/Completion.h"
#include "support/NoteScans.h"
#include "support/NoteStore.h"
#include "support/StoreSnapshot.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

namespace {

using namespace std::chrono_literals;

// The editor's callbacks capture this fixture, so an editor must not outlive it; the tests keep
// theirs in local variables, which go first.
class NoteEditorViewTest : public NoteStoreTest
{
protected:
    std::unique_ptr<NoteEditorView> makeEditor(const std::shared_ptr<Note>& note, bool focusTitle = false)
    {
        // The two callbacks only count. They leave the note as it is, so a test that needs a
        // restored note has to change it itself.
        auto editor = std::make_unique<NoteEditorView>(
            note, context(), captionReader(), focusTitle, [this] { ++restores; }, [this] { ++deletions; });
        // No autosave runs unless a test waits for it.
        editor->viewModel().setAutosaveDelay(1h);
        editor->resize(700, 500);
        return editor;
    }

    static QString shownText(const QTextEdit* edit) { return shownText(edit->document()); }
    static QString shownText(const QPlainTextEdit* edit) { return shownText(edit->document()); }
    // The raw text keeps characters such as no-break spaces that toPlainText() would turn into
    // plain ones. Blocks are split by U+2029 there, so two lines "a" and "b" compare as "a\nb"
    // only after the replacement.
    static QString shownText(const QTextDocument* document)
    {
        return document->toRawText().replace(QChar::ParagraphSeparator, u'\n');
    }

    static bool dragIsTaken(QWidget* target, const QMimeData& data)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so that true can come only from a handler that accepts; an event nobody
        // touches counts as refused.
        enter.ignore();
        QCoreApplication::sendEvent(target, &enter);
        return enter.isAccepted();
    }

    static std::unique_ptr<QMimeData> picture(const QString& caption)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("image/png"), captionedPicture(caption));
        return data;
    }

    // GoogleTest builds a new fixture for each test, so both counts start at zero.
    int restores = 0;
    int deletions = 0;
};

} // namespace

TEST_F(NoteEditorViewTest, ALiveNoteIsEditableAndANoteInRecentlyDeletedOffersNoEditing)
{
    const auto live = addNote({ QStringLiteral("Groceries"), QStringLiteral("Eggs") });
    const auto trashed
        = addNote({ .title = QStringLiteral("Old"), .body = QStringLiteral("Gone"), .deletedAt = Clock::now() });

    auto editor = makeEditor(live);
    // The editor is never shown in this test, so isVisible() would be false for all its children.
    // isVisibleTo() asks whether the child would appear if the editor did.
    EXPECT_FALSE(editor->banner()->isVisibleTo(editor.get()));
    EXPECT_TRUE(editor->titleField()->isEnabled());
    EXPECT_TRUE(editor->bodyEditor()->isEnabled());
    EXPECT_TRUE(editor->groupButton()->isEnabled());
    EXPECT_EQ(editor->groupButton()->text(), QStringLiteral("No Group"));
    EXPECT_EQ(shownText(editor->titleField()), QStringLiteral("Groceries"));
    EXPECT_EQ(shownText(editor->bodyEditor()), QStringLiteral("Eggs"));
    EXPECT_EQ(editor->statusLabel()->text(),
              QStringLiteral("Created ") + DateStyle::abbreviated(live->createdAt.toDateTime().date()));
    EXPECT_EQ(editor->lockMark()->toolTip(), QStringLiteral("Encrypted on this computer"));
    EXPECT_FALSE(editor->errorLabel()->isVisibleTo(editor.get()));
    EXPECT_TRUE(dragIsTaken(editor.get(), *picture(QStringLiteral("x"))));

    // The new editor is complete before the assignment destroys the old one, so both exist for a
    // moment.
    editor = makeEditor(trashed);
    EXPECT_TRUE(editor->banner()->isVisibleTo(editor.get()));
    EXPECT_EQ(editor->banner()->deletedAt(), trashed->deletedAt);
    EXPECT_FALSE(editor->titleField()->isEnabled());
    EXPECT_FALSE(editor->bodyEditor()->isEnabled());
    EXPECT_FALSE(editor->groupButton()->isEnabled());
    // Images offered by paste or drop are refused, and nothing is read.
    EXPECT_FALSE(dragIsTaken(editor.get(), *picture(QStringLiteral("Total 12"))));
    EXPECT_FALSE(editor->importScans(*picture(QStringLiteral("Total 12"))));
    // A reading started by mistake would end later, so the body is compared only after it has had
    // time to arrive.
    QTest::qWait(50);
    EXPECT_EQ(editor->viewModel().body(), QStringLiteral("Gone"));

    // The banner's buttons run what the screen gave, and the pane follows a restore.
    editor->banner()->restoreButton()->click();
    editor->banner()->deleteButton()->click();
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(deletions, 1);
    // Nothing is called on the editor here: it has to notice by itself that the note has left the
    // deleted state.
    trashed->deletedAt.reset();
    context().save();
    EXPECT_FALSE(editor->banner()->isVisibleTo(editor.get()));
    EXPECT_TRUE(editor->bodyEditor()->isEnabled());
}

TEST_F(NoteEditorViewTest, ANoteThatDidNotOpenSaysWhyAndTakesNoScans)
{
    const auto note = addNote({ QStringLiteral("Locked away"), QStringLiteral("Secret") });
    // The random key is dropped at the end of this statement, so nothing can open the note again.
    // The save comes before the editor is built, which therefore meets the sealed content from the
    // start.
    note->encryptedNote = encryptData(QByteArray("sealed elsewhere"), SymmetricKey::random());
    context().save();
    auto editor = makeEditor(note);
    EXPECT_FALSE(editor->titleField()->isEnabled());
    EXPECT_FALSE(editor->bodyEditor()->isEnabled());
    ASSERT_TRUE(editor->errorLabel()->isVisibleTo(editor.get()));
    EXPECT_EQ(editor->errorLabel()->text(),
              QStringLiteral("Unable to decrypt this note. Lock and unlock the app, then try again."));
    EXPECT_FALSE(dragIsTaken(editor.get(), *picture(QStringLiteral("x"))));
    EXPECT_FALSE(editor->importScans(*picture(QStringLiteral("x"))));
}

TEST_F(NoteEditorViewTest, TypingGoesToTheNoteAndIsSavedAtOnceWhenTheEditorGoes)
{
    const auto note = addNote({ QString(), QString() });
    auto window = std::make_unique<QWidget>();
    auto editor = makeEditor(note);
    // The window now owns the editor as a child too. The editor is declared after it and so is
    // destroyed first, which takes it out of the window's children and avoids a second delete.
    editor->setParent(window.get());
    window->show();

    // Keystrokes hand the model no copy of the text: it reads the body when it needs it.
    QSignalSpy handedOver(&editor->viewModel(), &NoteEditorViewModel::bodyChanged);
    QTest::keyClicks(editor->bodyEditor(), QStringLiteral("Shopping list"));
    QTest::keyClick(editor->bodyEditor(), Qt::Key_Return);
    QTest::keyClicks(editor->bodyEditor(), QStringLiteral("Eggs"));
    EXPECT_EQ(handedOver.count(), 0);
    EXPECT_TRUE(editor->viewModel().hasPendingSave());
    EXPECT_EQ(editor->viewModel().body(), QStringLiteral("Shopping list\nEggs"));
    // Two spaces leave the title blank without being empty, which matters for the title that the
    // save picks below.
    QTest::keyClicks(editor->titleField(), QStringLiteral("  "));
    QTest::keyClick(editor->titleField(), Qt::Key_Return);
    EXPECT_EQ(editor->viewModel().title(), QStringLiteral("  ")) << "the title takes no line break";
    EXPECT_EQ(stored(*note).body, QString()) << "nothing written before the pause";

    // Another note chosen: the editor goes, and saves what was typed at once.
    editor->hide();
    EXPECT_EQ(stored(*note).body, QStringLiteral("Shopping list\nEggs"));
    // A title of blanks counts as none, so the first line of the body replaces it: "Shopping
    // list\nEggs" gives "Shopping list".
    EXPECT_EQ(stored(*note).title, QStringLiteral("Shopping list"));
    EXPECT_EQ(shownText(editor->titleField()), QStringLiteral("Shopping list")) << "the title taken from the body";
    EXPECT_TRUE(editor->statusLabel()->text().startsWith(QStringLiteral("Saved ")));

    // Deleted while still shown (the window went first): the same save.
    editor->show();
    QTest::keyClicks(editor->bodyEditor(), QStringLiteral(" and milk"));
    // With no hide() before it, the save has to happen during destruction, while the editor's own
    // parts still exist.
    editor.reset();
    EXPECT_EQ(stored(*note).body, QStringLiteral("Shopping list\nEggs and milk"));
}

TEST_F(NoteEditorViewTest, APasteBeyondWhatAFieldHoldsIsRefusedWholeWithAMessage)
{
    const auto note = addNote({ QStringLiteral("Log"), QStringLiteral("abc") });
    auto editor = makeEditor(note);
    editor->show();
    QPlainTextEdit* body = editor->bodyEditor();
    // Takes either field, since title and body need not share a widget class. It goes through the
    // real clipboard, so the field's own paste handling is what runs.
    const auto paste = [](auto* field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        field->paste();
    };
    // Lines, as long pastes come.
    const auto lines = [](qsizetype length) {
        QString text(length, u'x');
        // Breaks replace characters and add none, so the length stays exact: 250 gives breaks at
        // 99 and 199 and a last line of 50.
        for (qsizetype i = 99; i < length; i += 100)
            text[i] = u'\n';
        return text;
    };

    // In place of the selected "b": exactly as long as a note may be.
    QTextCursor selection = body->textCursor();
    selection.setPosition(1);
    selection.setPosition(2, QTextCursor::KeepAnchor);
    body->setTextCursor(selection);
    // "a" and "c" stay, so the result is 2 + (max - 2) = max. A check that forgot the selected "b"
    // would count max + 1 and refuse.
    paste(body, lines(NoteEditorView::maxBodyLength - 2));
    EXPECT_EQ(editor->viewModel().body().size(), NoteEditorView::maxBodyLength);
    EXPECT_FALSE(editor->errorLabel()->isVisibleTo(editor.get()));

    const QString refusal
        = QStringLiteral("This text is too long to paste here. This field holds at most %1 characters.");
    // Moving to the end also drops any selection, so a single "y" would make max + 1.
    body->moveCursor(QTextCursor::End);
    paste(body, QStringLiteral("y"));
    EXPECT_EQ(editor->viewModel().body().size(), NoteEditorView::maxBodyLength) << "refused whole";
    EXPECT_EQ(editor->viewModel().errorMessage(), refusal.arg(QLocale().toString(NoteEditorView::maxBodyLength)));
    EXPECT_TRUE(editor->errorLabel()->isVisibleTo(editor.get()));

    // This text alone would fit the title, but with the three characters of "Log" it is three
    // over. The title must stay whole rather than take a cut piece, and the message must now give
    // the title's limit.
    paste(editor->titleField(), lines(NoteEditorView::maxTitleLength));
    EXPECT_EQ(editor->viewModel().title(), QStringLiteral("Log"));
    EXPECT_EQ(editor->viewModel().errorMessage(), refusal.arg(QLocale().toString(NoteEditorView::maxTitleLength)));

    // The next save clears the message.
    editor->viewModel().save();
    EXPECT_FALSE(editor->errorLabel()->isVisibleTo(editor.get()));
    EXPECT_EQ(stored(*note).body.size(), NoteEditorView::maxBodyLength);
}

TEST_F(NoteEditorViewTest, PastedAndDroppedScansAppendTheirTextInTheOrderGiven)
{
    const auto note = addNote({ QStringLiteral("Receipts"), QString() });
    auto editor = makeEditor(note);
    editor->show();
    // Each item's text arrives when its reading ends.
    const auto bodyBecomes = [&](const QString& text) {
        // The wait is on the model, the answer comes from the widget: text that reaches the model
        // but not the screen gives false.
        waitUntil(&editor->viewModel(), &NoteEditorViewModel::bodyChanged,
                  [&] { return editor->viewModel().body() == text; });
        return shownText(editor->bodyEditor()) == text;
    };

    // A picture on the clipboard, as a screenshot tool leaves it: into an empty body, no blank line.
    QGuiApplication::clipboard()->setMimeData(picture(QStringLiteral("Total 12")).release());
    editor->bodyEditor()->paste();
    EXPECT_TRUE(bodyBecomes(QStringLiteral("Total 12")));

    // A PDF, then two files dropped together: each after a blank line, in the order given.
    auto pdf = std::make_unique<QMimeData>();
    // The reader gives back what follows "%PDF-", so these few bytes are enough to yield "Page
    // one".
    pdf->setData(QStringLiteral("application/pdf"), "%PDF-Page one");
    EXPECT_TRUE(editor->importScans(*pdf));
    EXPECT_TRUE(bodyBecomes(QStringLiteral("Total 12\n\nPage one")));
    const QString photo = directory.filePath(QStringLiteral("photo.png"));
    // The upper-case suffix must be recognised as well.
    const QString scan = directory.filePath(QStringLiteral("scan.PDF"));
    const QString list = directory.filePath(QStringLiteral("list.txt"));
    for (const auto& [path, bytes] :
         { std::pair { photo, captionedPicture(QStringLiteral("Photo text")) },
           std::pair { scan, QByteArray("%PDF-Scan text") }, std::pair { list, QByteArray("not a scan") } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file closes at the end of each turn, which writes out its buffer before the editor
        // reads it.
        file.write(bytes);
    }
    QMimeData files;
    // The text file sits between the two scans to show that it is skipped without leaving an extra
    // gap, and that it does not make the whole drop fail.
    files.setUrls({ QUrl::fromLocalFile(photo), QUrl::fromLocalFile(list), QUrl::fromLocalFile(scan) });
    EXPECT_TRUE(dragIsTaken(editor.get(), files));
    EXPECT_TRUE(editor->importScans(files));
    EXPECT_TRUE(bodyBecomes(QStringLiteral("Total 12\n\nPage one\n\nPhoto text\n\nScan text")));

    // An image without text changes nothing; text is pasted as text, also beside a picture of it.
    EXPECT_TRUE(editor->importScans(*picture(QString())));
    // No change means no signal to wait for, so a fixed pause gives a wrong addition time to show
    // up.
    QTest::qWait(100);
    EXPECT_EQ(editor->viewModel().body(), QStringLiteral("Total 12\n\nPage one\n\nPhoto text\n\nScan text"));
    auto both = picture(QStringLiteral("picture of a table"));
    both->setText(QStringLiteral(" (table)"));
    EXPECT_FALSE(NoteEditorView::offersScans(*both));
    // The clipboard takes ownership of the data, hence release().
    QGuiApplication::clipboard()->setMimeData(both.release());
    // Pasted text goes in at the cursor, whereas scans are appended, so the cursor has to be moved
    // first.
    editor->bodyEditor()->moveCursor(QTextCursor::End);
    editor->bodyEditor()->paste();
    EXPECT_EQ(editor->viewModel().body(), QStringLiteral("Total 12\n\nPage one\n\nPhoto text\n\nScan text (table)"));

    editor->hide();
    EXPECT_EQ(stored(*note).body, QStringLiteral("Total 12\n\nPage one\n\nPhoto text\n\nScan text (table)"));
}

TEST_F(NoteEditorViewTest, TheGroupMenuMovesTheNoteAndSaysWhenThatFails)
{
    // Travel is made first but has the higher number. The menu below lists Work before it, so the
    // number decides, not age or alphabet.
    const auto later = addGroup(QStringLiteral("Travel"), 1);
    const auto first = addGroup(QStringLiteral("Work"), 0);
    const auto note = addNote({ QStringLiteral("Tickets"), QString() });
    auto editor = makeEditor(note);
    // Made without a parent, the menu belongs to this pointer alone.
    std::unique_ptr<QMenu> menu(editor->groupMenu(nullptr));
    QStringList entries;
    for (QAction* action : menu->actions())
        entries.append(action->text());
    EXPECT_EQ(entries, QStringList({ "Other", "Work", "Travel" }));

    menu->actions().at(2)->trigger();
    EXPECT_EQ(editor->groupButton()->text(), QStringLiteral("Travel"));
    // The move is stored at once and does not wait for the autosave delay.
    EXPECT_EQ(stored(*note).group, QStringLiteral("Travel"));

    StoreSnapshot::failWritesTo(*container, "Note");
    menu->actions().at(1)->trigger();
    // A failed write must leave no trace in memory either: the note is back in Travel, not in Work
    // as chosen.
    EXPECT_EQ(note->group, later) << "rolled back";
    EXPECT_EQ(editor->groupButton()->text(), QStringLiteral("Travel"));
    EXPECT_TRUE(editor->errorLabel()->isVisibleTo(editor.get()));
    StoreSnapshot::allowWritesTo(*container, "Note");

    // The first entry reads "Other" but takes the note out of its group, which is stored as an
    // empty name.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(editor->groupButton()->text(), QStringLiteral("No Group"));
    EXPECT_EQ(stored(*note).group, QString());
    (void)first;
}

TEST_F(NoteEditorViewTest, OnlyTheTitleOfANoteJustMadeGetsTheFocus)
{
    const auto note = addNote({ QString(), QString() });
    // Both turns use the same empty note, so only the flag can explain a difference in focus.
    for (const bool focusTitle : { true, false }) {
        SCOPED_TRACE(focusTitle);
        QWidget window;
        auto* other = new QTextEdit(&window);
        auto editor = makeEditor(note, focusTitle);
        editor->setParent(&window);
        // Set before the window is shown, this makes the other field the one to get the focus on
        // activation, unless the editor claims it for its title.
        other->setFocus();
        window.show();
        QApplication::setActiveWindow(&window);
        // A widget has the focus only in an active window, so without this the check below would
        // say nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(editor->titleField()->hasFocus(), focusTitle);
    }
}
