/*
 * Operates the notes screen the way a user does, through its search field, menus, keys, drags and
 * file drops, and compares the list rows, labels and alerts with what the store holds. Each test
 * fills the store, builds a NotesView over faked application layers with makeView, and acts on its
 * widgets or its view model. Changes reach the list through the event loop, so rows() runs pending
 * events before it reads, and several tests call it for that effect alone. The final fixture puts
 * the same screen into the whole application window to test locking and unlocking.
 */
#include "features/notes/NotesView.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/TrashHeader.h"
#include "app/shell/MainWindowView.h"
#include "features/notes/NoteListModel.h"
#include "platform/decoding/DecodeError.h"
#include "support/AppWindow.h"
#include "support/Completion.h"
#include "support/FakeAppLayers.h"
#include "support/NoteScans.h"
#include "support/NoteStore.h"
#include "support/StoreSnapshot.h"

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QUrl>

namespace {

const SidebarSelection allNotes = SidebarSelection::vault(VaultSection::notes);
const SidebarSelection deletedNotes = SidebarSelection::trash(VaultSection::notes);

// Holds everything a NotesView is given. The tests keep the view in a local variable, so it is
// destroyed before the services, the app model and the tool bar it works with.
class NotesViewTest : public NoteStoreTest
{
protected:
    // Uses a caption-reading recogniser unless a test passes its own, for example one that waits
    // or throws. The view gets a size but is not shown; tests that depend on real visibility call
    // show() themselves.
    std::unique_ptr<NotesView> makeView(const SidebarSelection& selection = allNotes,
                                        ScanRecognizer recognizer = captionReader())
    {
        auto view = std::make_unique<NotesView>(ScreenEnvironment { *app, *services, context(), &toolBar }, selection,
                                                std::move(recognizer));
        view->resize(1000, 700);
        return view;
    }

    // The list's rows: headers as "[title count]", notes by their title.
    static QStringList rows(NotesView& view)
    {
        // Changes in the store or the search field may still be waiting in the event loop; without
        // this the rows could be those from before the change.
        QCoreApplication::processEvents();
        QStringList out;
        const NoteListModel& model = view.listModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            // The number in a header comes from the model's count role and not from the rows that
            // follow, so a folded section still tells how many notes it has.
            out.append(index.data(NoteListModel::isHeaderRole).toBool()
                           ? QStringLiteral("[%1 %2]")
                                 .arg(index.data().toString())
                                 .arg(index.data(NoteListModel::countRole).toInt())
                           : index.data().toString());
        }
        return out;
    }

    // Separators appear as "-", so one comparison covers the texts, their order and the grouping
    // of a menu.
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Plays a file drop in two steps and tells whether the target took it. As in a real drag, a
    // target that refuses the enter event never receives the drop.
    static bool drop(QWidget* target, const QMimeData& data)
    {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The event starts out refused, so a later isAccepted() can only be the target's own
        // doing. The drop event below is prepared in the same way.
        enter.ignore();
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.ignore();
        QCoreApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // Declared first because the services and the app model are made by it, and destroyed last for
    // the same reason.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
};

} // namespace

TEST_F(NotesViewTest, TitlesCountsAndEmptyStatesFollowTheSelectionAndSearch)
{
    auto view = makeView();
    ASSERT_TRUE(view->column()->emptyState());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("No Notes"));
    EXPECT_EQ(view->column()->emptyState()->description(),
              QStringLiteral("Write a note, or drop a scan here to read its text into one."));
    // The view has not been shown, so isVisible() would be false for every child. isVisibleTo()
    // asks instead whether the button would appear if the view were.
    EXPECT_TRUE(view->column()->emptyStateAction()->isVisibleTo(view.get()));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Notes"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 notes"));
    EXPECT_FALSE(view->column()->trashHeader()->isVisibleTo(view.get()));
    EXPECT_EQ(view->detail(), view->findChild<NoSelectionView*>());

    // Blanks only: every note would be listed, yet with none at all it is a search without results.
    view->searchField()->setText(QStringLiteral("  "));
    rows(*view);
    // The title quotes the blanks exactly as typed, both of them, although blanks alone filter
    // nothing out.
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("No Results for “  ”"));
    EXPECT_FALSE(view->column()->emptyStateAction()->isVisibleTo(view.get()));
    view->searchField()->clear();

    addNote({ QStringLiteral("Milk"), QString(), nullptr, 1 });
    // The trashed note must not count: the subtitle below says "1 note", in the singular, while
    // two are stored.
    addNote({ .title = QStringLiteral("Old"), .deletedAt = Clock::now() });
    rows(*view);
    EXPECT_FALSE(view->column()->emptyState());
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("1 note"));

    view->setSelection(deletedNotes);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Recently Deleted"));
    EXPECT_TRUE(view->column()->trashHeader()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->column()->trashHeader()->isEmpty());
    // A search without matches in Recently Deleted: the header's button goes, the overlay says why.
    view->searchField()->setText(QStringLiteral("nothing like it"));
    rows(*view);
    EXPECT_TRUE(view->column()->trashHeader()->isEmpty());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("No Results for “nothing like it”"));

    // A long paste is quoted by its start, never halving a character drawn from two units.
    view->searchField()->setText(QString(59, u'x') + QStringLiteral("\U0001F600") + QString(5000, u'y'));
    rows(*view);
    EXPECT_EQ(view->column()->emptyState()->title(),
              QStringLiteral("No Results for “") + QString(59, u'x') + u'…' + u'”');
    // One letter fewer, and 58 plus 2 make exactly 60 units, so the emoji fits and is kept.
    view->searchField()->setText(QString(58, u'x') + QStringLiteral("\U0001F600") + QString(5000, u'y'));
    rows(*view);
    EXPECT_EQ(view->column()->emptyState()->title(),
              QStringLiteral("No Results for “") + QString(58, u'x') + QStringLiteral("\U0001F600…”"));
}

TEST_F(NotesViewTest, SearchListsTheMatchesInTheirSectionsAndAFoldedSectionStaysFolded)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    addNote({ QStringLiteral("Milk and eggs"), QString(), work, 4 });
    addNote({ QStringLiteral("Standup"), QStringLiteral("buy MILK"), work, 3 });
    addNote({ QStringLiteral("Bread"), QString(), nullptr, 2 });
    addNote({ QStringLiteral("Movies"), QString(), nullptr, 1 });
    auto view = makeView();
    EXPECT_EQ(rows(*view), QStringList({ "[Work 2]", "Milk and eggs", "Standup", "[Other 2]", "Bread", "Movies" }));

    view->searchField()->setText(QStringLiteral("  Milk"));
    // The first note matches by title and the second by its body, whatever the case. The Other
    // section has no match and disappears with its header.
    EXPECT_EQ(rows(*view), QStringList({ "[Work 2]", "Milk and eggs", "Standup" }));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("2 notes")) << "the subtitle counts the matches";

    // Folding: a click on the header; the fold is kept by the group's id through other searches.
    view->list()->clicked(view->listModel().index(0));
    EXPECT_EQ(rows(*view), QStringList({ "[Work 2]" }));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("2 notes"));
    view->searchField()->setText(QStringLiteral("e"));
    // In Work only "Milk and eggs" contains an "e", so the count falls from 2 to 1, yet no row
    // follows the header because the fold has survived the new search. Other is listed again,
    // unfolded.
    EXPECT_EQ(rows(*view), QStringList({ "[Work 1]", "[Other 2]", "Bread", "Movies" }));
    view->searchField()->clear();
    view->setSelection(SidebarSelection::group(VaultSection::notes, UuidText::format(work->id)));
    // The fold belongs to the header. A selected group is shown without one, so its notes must be
    // listed or there would be no way to unfold them.
    EXPECT_EQ(rows(*view), QStringList({ "Milk and eggs", "Standup" })) << "one section without a header";
}

TEST_F(NotesViewTest, DraggingReordersWithinOneSectionOnlyAndNeverInTrashOrSearch)
{
    // A to F with orders 5 to 0; B, D and F in one group.
    const auto work = addGroup(QStringLiteral("Work"), 0);
    std::map<QString, std::shared_ptr<Note>> notes;
    for (const auto& [name, order] :
         { std::pair { "A", 5 }, { "B", 4 }, { "C", 3 }, { "D", 2 }, { "E", 1 }, { "F", 0 } }) {
        const QString title = QString::fromLatin1(name);
        notes[title]
            = addNote({ title, QString(), title == u"B" || title == u"D" || title == u"F" ? work : nullptr, order });
    }
    // Order 6 puts this note above all the others. It is not listed, but it has to be counted when
    // the notes are renumbered.
    addNote({ .title = QStringLiteral("Trashed"), .order = 6, .deletedAt = Clock::now() });
    auto view = makeView();
    NoteListModel& model = view->listModel();
    // The drags below use these row numbers: 0 is the Work header, 1 to 3 its notes, 4 the Other
    // header, 5 to 7 its notes.
    ASSERT_EQ(rows(*view), QStringList({ "[Work 3]", "B", "D", "F", "[Other 3]", "A", "C", "E" }));
    // Imitates a drag from one row to the place before another. It returns the model's answer on
    // whether the drop is allowed but then drops regardless, so a refused drop also has the chance
    // to do damage. Rows that give no drag data count as refused. The data belongs to the caller,
    // hence the unique_ptr.
    const auto drag = [&](int from, int to) {
        std::unique_ptr<QMimeData> data(model.mimeData({ model.index(from) }));
        if (!data)
            return false;
        const bool allowed = model.canDropMimeData(data.get(), Qt::MoveAction, to, 0, {});
        model.dropMimeData(data.get(), Qt::MoveAction, to, 0, {});
        return allowed;
    };
    EXPECT_TRUE(drag(3, 1)) << "F to the top of Work";
    EXPECT_EQ(rows(*view), QStringList({ "[Work 3]", "F", "B", "D", "[Other 3]", "A", "C", "E" }));
    QStringList stored;
    for (const auto& [title, note] : notes)
        stored.append(title + QString::number(this->stored(*note).order));
    // Before the drag the sequence was Trashed, A, B, C, D, E, F. F, B, D take over the places of
    // B, D, F, and numbering from 6 down to 0 gives F 4, B 2 and D 0. The map runs by title, so
    // the strings come out alphabetically.
    EXPECT_EQ(stored, QStringList({ "A5", "B2", "C3", "D0", "E1", "F4" }))
        << "the overall sequence Trashed, A, F, C, B, E, D, renumbered with Recently Deleted";

    // Row 5 is now A, in Other, and row 1 lies in Work.
    EXPECT_FALSE(drag(5, 1)) << "into another section";
    // A blank search still lists every note, so only the presence of text in the field can be what
    // stops the drag.
    view->searchField()->setText(QStringLiteral(" "));
    rows(*view);
    EXPECT_FALSE(drag(3, 1)) << "while blanks are searched";
    // Calls the view directly, past the list model's own refusal. Had it gone through, D, B, F
    // would have taken orders 4, 2, 0, so F still at 4 shows that nothing moved.
    view->reorder({ notes["D"], notes["B"], notes["F"] });
    EXPECT_EQ(this->stored(*notes["F"]).order, 4) << "nothing reordered while searching";
    view->searchField()->clear();
    view->setSelection(deletedNotes);
    rows(*view);
    view->reorder({ notes["D"], notes["B"], notes["F"] });
    EXPECT_EQ(this->stored(*notes["F"]).order, 4) << "nothing reordered in Recently Deleted";
}

TEST_F(NotesViewTest, ASaveThatMovesNoRowLeavesTheRowsAsTheyAre)
{
    // Leaving a note saves it; a reset of the rows then would end the click or drag that left it.
    const auto first = addNote({ QStringLiteral("First"), QString(), nullptr, 2 });
    const auto second = addNote({ QStringLiteral("Second"), QString(), nullptr, 1 });
    auto view = makeView();
    view->show();
    view->viewModel().setSelectedID(first->id);
    rows(*view);
    // Set up after the rows have settled, so resets from building the view are not counted.
    QSignalSpy resets(&view->listModel(), &QAbstractItemModel::modelReset);
    view->viewModel().setSelectedID(second->id);
    EXPECT_EQ(rows(*view), QStringList({ "First", "Second" }));
    EXPECT_EQ(resets.count(), 0);
    // The list's current row follows the selection in the view model, here to the second note.
    EXPECT_EQ(view->list()->currentIndex().row(), 1);

    // A title typed shows in its row without a reset; a note made or gone resets.
    QTest::keyClicks(view->editor()->titleField(), QStringLiteral(" two"));
    // Saves at once what the editor has pending, as happens when it goes away, so the test need
    // not wait for the pause in typing.
    view->editor()->saveOnDisappear();
    EXPECT_EQ(rows(*view), QStringList({ "First", "Second two" }));
    EXPECT_EQ(resets.count(), 0);
    // Order 3 is above the other two, so this note enters at the top. The rows themselves change
    // now, and exactly one reset is expected.
    addNote({ QStringLiteral("Third"), QString(), nullptr, 3 });
    EXPECT_EQ(rows(*view), QStringList({ "Third", "First", "Second two" }));
    EXPECT_EQ(resets.count(), 1);
}

TEST_F(NotesViewTest, TheDeleteKeyMovesOnlyALiveSelectedNoteToRecentlyDeleted)
{
    const auto live = addNote({ QStringLiteral("Live") });
    const auto trashed = addNote({ .title = QStringLiteral("Trashed"), .deletedAt = Clock::now() });
    auto view = makeView();
    // One event object serves all three presses: with nothing selected, with a trashed note
    // selected, and with a live one.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);

    QCoreApplication::sendEvent(view->list(), &del);
    EXPECT_FALSE(live->deletedAt) << "nothing selected";
    // The selection is set in the view model, so it can name a note that the list on screen does
    // not show. Delete must not act on it or drop it.
    view->viewModel().setSelectedID(trashed->id);
    QCoreApplication::sendEvent(view->list(), &del);
    EXPECT_EQ(context().fetch<Note>().size(), 2u) << "never deleted for good";
    EXPECT_EQ(view->viewModel().selectedID(), trashed->id);

    view->viewModel().setSelectedID(live->id);
    QCoreApplication::sendEvent(view->list(), &del);
    EXPECT_TRUE(stored(*live).deleted);
    EXPECT_FALSE(view->viewModel().selectedID());
}

TEST_F(NotesViewTest, TheCopyKeyOnTheListNeverPutsARowsTextOnTheClipboard)
{
    const auto note = addNote({ .title = QStringLiteral("Bank PIN hint"), .body = QStringLiteral("4711") });
    auto view = makeView();
    view->viewModel().setSelectedID(note->id);
    // A known text to start from: if it is still there afterwards, the key put nothing on the
    // clipboard, not even an empty text.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // The view's own Copy would put the opened title there unmarked and never clear it.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // Which keys mean Copy depends on the platform. If these did not, the test would pass without
    // having tried anything.
    ASSERT_TRUE(copy.matches(QKeySequence::Copy));
    QCoreApplication::sendEvent(view->list(), &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // The application's own clipboard service must not have been used either; the key press on a
    // row is simply without effect.
    EXPECT_FALSE(layers.pasteboard.contents);
}

TEST_F(NotesViewTest, AMoveToAGroupThatCannotBeSavedIsUndoneAndShowsTheAlert)
{
    const auto work = addGroup(QStringLiteral("Work"), 1);
    addGroup(QStringLiteral("Home"), 0);
    const auto note = addNote({ QStringLiteral("Plan") });
    auto view = makeView();
    // The menu is made without a parent, so the test owns it and has to delete it.
    std::unique_ptr<QMenu> menu(view->rowMenu(note, nullptr));
    EXPECT_EQ(menuTexts(menu.get()), QStringList({ "Move to Group", "-", "Move to Recently Deleted" }));
    QMenu* groups = menu->actions().at(0)->menu();
    ASSERT_TRUE(groups);
    // "Other" stands for no group and comes first; the groups follow by their order, Home with 0
    // before Work with 1, not in the order they were added.
    EXPECT_EQ(menuTexts(groups), QStringList({ "Other", "Home", "Work" }));

    StoreSnapshot::failWritesTo(*container, "Note");
    // Index 2 is Work. The same action is triggered again below once writes are allowed, which
    // shows that the menu still works after a failure.
    groups->actions().at(2)->trigger();
    EXPECT_FALSE(note->group) << "the list shows the note where it is stored";
    EXPECT_FALSE(context().hasChanges()) << "nothing left to ride along with a later save";
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->windowTitle(), QStringLiteral("Something Went Wrong"));
    EXPECT_EQ(view->alert()->text(), *view->viewModel().errorMessage());
    // Closing the alert also clears the message in the view model, so the same failure is not left
    // standing there.
    view->alert()->reject();
    EXPECT_FALSE(view->viewModel().errorMessage());

    StoreSnapshot::allowWritesTo(*container, "Note");
    groups->actions().at(2)->trigger();
    EXPECT_EQ(stored(*note).group, QStringLiteral("Work"));
    EXPECT_EQ(note->group, work);
    groups->actions().at(0)->trigger();
    EXPECT_EQ(stored(*note).group, QString());

    note->deletedAt = Clock::now();
    context().save();
    // Deletes the first menu together with its submenu, so groups must not be used from here on.
    // The new menu is built for the note as it is now, in the trash.
    menu.reset(view->rowMenu(note, nullptr));
    EXPECT_EQ(menuTexts(menu.get()), QStringList({ "Restore", "Delete Permanently" }));
}

TEST_F(NotesViewTest, ANewNoteLeftEmptyGoesWhenLeftAndOneWithTextStays)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto other = addNote({ QStringLiteral("Other note") });
    auto view = makeView(SidebarSelection::group(VaultSection::notes, UuidText::format(work->id)));

    view->newNote();
    ASSERT_TRUE(view->viewModel().selectedID());
    // Kept by value, since the selection moves on while the test still needs the id.
    const QUuid draft = *view->viewModel().selectedID();
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(view->editor()->note()->id, draft);
    EXPECT_EQ(view->editor()->note()->group, work) << "made in the group shown";
    EXPECT_EQ(view->detail(), view->editor());
    // The chosen note is not in the group on screen, but any change of selection counts as leaving
    // the draft. Only the other note remains in the store.
    view->viewModel().setSelectedID(other->id);
    EXPECT_EQ(context().fetch<Note>().size(), 1u) << "left empty: gone";

    view->newNote();
    const QUuid written = *view->viewModel().selectedID();
    QTest::keyClicks(view->editor()->bodyEditor(), QStringLiteral("Call the bank"));
    // Another note chosen before the pause: the editor saves first, so the note is no empty draft.
    view->viewModel().setSelectedID(other->id);
    // The new note and the other one. Discarding the draft first and saving afterwards would have
    // lost the typed text.
    EXPECT_EQ(context().fetch<Note>().size(), 2u);
    for (const auto& note : context().fetch<Note>()) {
        if (note->id == written) {
            EXPECT_EQ(stored(*note).body, QStringLiteral("Call the bank"));
        }
    }

    // In Recently Deleted: made without a group, shown in the editor though not listed.
    view->setSelection(deletedNotes);
    view->newNote();
    ASSERT_TRUE(view->editor());
    EXPECT_FALSE(view->editor()->note()->group);
    // The trash is empty and says so, while the editor beside it shows the new live note: what the
    // editor shows does not depend on the list.
    EXPECT_TRUE(view->column()->emptyState());
}

TEST_F(NotesViewTest, TheScreensCommandsFollowTheSelectedNote)
{
    const auto live = addNote({ QStringLiteral("Live") });
    const auto trashed = addNote({ .title = QStringLiteral("Trashed"), .deletedAt = Clock::now() });
    auto view = makeView();
    // The three selections that matter to the commands. New, import and scan are offered in each
    // of them; moving to the trash and sharing need a live note.
    const struct
    {
        const char* name;
        std::shared_ptr<Note> note;
        bool live;
    } cases[] = { { "nothing", nullptr, false }, { "live", live, true }, { "in Recently Deleted", trashed, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->viewModel().setSelectedID(c.note ? std::optional(c.note->id) : std::nullopt);
        const VaultActions actions = view->vaultActions(view->selectedItem());
        EXPECT_TRUE(actions.newItem);
        EXPECT_TRUE(actions.importFiles);
        EXPECT_EQ(bool(actions.moveToTrash), c.live);
        // An action left empty means the command is not available. These belong to no command of a
        // note, so they stay empty whatever is selected.
        for (const auto* none :
             { &actions.edit, &actions.copyPassword, &actions.copyUsername, &actions.copyCode, &actions.togglePlayback,
               &actions.skipBackward, &actions.skipForward, &actions.toggleRecordingPause })
            EXPECT_FALSE(*none);
        QStringList toolbar;
        for (QAction* action : view->toolbarActions())
            toolbar.append(action->text());
        EXPECT_EQ(toolbar, c.live ? QStringList({ "Scan", "Share", "New Note" }) : QStringList({ "Scan", "New Note" }));
    }
    EXPECT_EQ(menuTexts(view->scanMenu()),
              QStringList({ "Paste or Drop", "Paste an image or drop a file into a note to add its text.", "-",
                            "Import Images or PDF…" }));
    EXPECT_EQ(menuTexts(view->shareMenu()), QStringList({ "Copy Text", "Save as Text…" }));

    // The menu command "Import Files…" presents the importer; closing it resets the flag.
    view->show();
    // Called with no item, since importing makes a new note and does not need a selected one.
    view->vaultActions(nullptr).importFiles();
    ASSERT_TRUE(view->importer());
    EXPECT_TRUE(view->viewModel().isImporterPresented());
    view->importer()->reject();
    EXPECT_FALSE(view->viewModel().isImporterPresented());

    view->viewModel().setSelectedID(live->id);
    view->vaultActions(live).moveToTrash();
    EXPECT_TRUE(stored(*live).deleted);
    EXPECT_FALSE(view->viewModel().selectedID());
}

TEST_F(NotesViewTest, ANotesTextIsCopiedThroughTheClipboardServiceOrSavedToAFile)
{
    const struct
    {
        QString title;
        QString body;
        QString shared;
    } cases[] = {
        { QStringLiteral("Title"), QStringLiteral(" Body "), QStringLiteral("Title\n\n Body ") },
        { QString(), QStringLiteral("Body only"), QStringLiteral("Body only") },
        { QStringLiteral("Title only"), QString(), QStringLiteral("Title only") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotesView::shareText(*addNote({ c.title, c.body })), c.shared);

    const auto note = addNote({ QStringLiteral("Wifi"), QStringLiteral("hunter2") });
    auto view = makeView();
    view->viewModel().setSelectedID(note->id);
    // Index 0 is "Copy Text". The copy is then looked for in the faked pasteboard and in the
    // clipboard service's history, which shows that it went through the service.
    view->shareMenu()->actions().at(0)->trigger();
    EXPECT_EQ(layers.pasteboard.contents, QStringLiteral("Wifi\n\nhunter2"));
    ASSERT_FALSE(services->clipboard().recentCopies().isEmpty());
    EXPECT_EQ(services->clipboard().recentCopies().front().label, QStringLiteral("Wifi · Text"));
    EXPECT_TRUE(services->clipboard().clearDate()) << "cleared later like every copy";

    const QString path = directory.filePath(QStringLiteral("Wifi.txt"));
    EXPECT_TRUE(view->saveText(note, path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("Wifi\n\nhunter2"));
    EXPECT_FALSE(view->viewModel().errorMessage());

    // The folders in this path do not exist, so the file cannot be opened for writing. The failure
    // has to show in the return value, the message and the alert.
    EXPECT_FALSE(view->saveText(note, directory.filePath(QStringLiteral("missing/folder/Wifi.txt"))));
    EXPECT_TRUE(view->viewModel().errorMessage()) << "a file not written is told";
    EXPECT_TRUE(view->alert());
}

TEST_F(NotesViewTest, FilesDroppedOnTheListBecomeANoteWhileTheIndicatorShows)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    // Starts with no permits, so the image recognition blocks until the test releases it. That
    // keeps the import running long enough to look at the indicator without depending on timing.
    auto held = std::make_shared<QSemaphore>();
    ScanRecognizer slow = captionReader();
    // The original function is copied into the capture before the member is overwritten, so the
    // wrapper calls the real reader and not itself. The wait has to take place on another thread
    // than the test's, or the drop would never return.
    slow.recognizeImage = [held, read = slow.recognizeImage](const QImage& image) {
        held->acquire();
        return read(image);
    };
    auto view = makeView(SidebarSelection::group(VaultSection::notes, UuidText::format(work->id)), slow);
    view->show();
    const QString first = directory.filePath(QStringLiteral("Receipt.final.png"));
    const QString second = directory.filePath(QStringLiteral("back.pdf"));
    // Each file is closed at the end of its round, so both are complete on disk before they are
    // dropped.
    for (const auto& [path, bytes] : { std::pair { first, captionedPicture(QStringLiteral("Total 12")) },
                                       std::pair { second, QByteArray("%PDF-Thank you") } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(first), QUrl::fromLocalFile(second) });
    EXPECT_TRUE(drop(view->column(), files)) << "accepted at once";
    EXPECT_TRUE(view->viewModel().isRecognizing());
    EXPECT_TRUE(view->recognitionIndicator()->isVisible());

    // One permit is enough because only one of the two files is an image; the PDF goes through
    // extractPDF, which does not wait.
    held->release();
    waitUntil(&view->viewModel(), &NotesViewModel::recognizingChanged,
              [&] { return !view->viewModel().isRecognizing(); });
    EXPECT_FALSE(view->recognitionIndicator()->isVisible());
    const auto notes = context().fetch<Note>();
    ASSERT_EQ(notes.size(), 1u);
    // Both files make one note: the first gives the title, without its last suffix, and the texts
    // follow in the order dropped, in the group on screen.
    EXPECT_EQ(stored(*notes.front()).title, QStringLiteral("Receipt.final"));
    EXPECT_EQ(stored(*notes.front()).body, QStringLiteral("Total 12\n\nThank you"));
    EXPECT_EQ(notes.front()->group, work);
    EXPECT_EQ(view->viewModel().selectedID(), notes.front()->id);

    // A row of the list itself is no file to read.
    QMimeData row;
    // Carries a file address that would be accepted by itself, so the refusal can only come from
    // the row type. Otherwise dragging a row could start an import.
    row.setData(NoteListModel::rowMimeType, "id");
    row.setUrls({ QUrl::fromLocalFile(first) });
    EXPECT_FALSE(drop(view->column(), row));
}

// The alert is open with the first message when the file's own arrives: it shows both.
TEST_F(NotesViewTest, AFileTheDecoderCouldNotReadInTimeIsNamedInTheAlert)
{
    ScanRecognizer stopped = captionReader();
    // Throws for any PDF at once, which tests the message for a timeout without waiting for one.
    stopped.extractPDF = [](const QByteArray&) -> QString { throw DecodeError(DecodeError::timedOut); };
    auto view = makeView(allNotes, stopped);
    view->show();
    const QString path = directory.filePath(QStringLiteral("loop.pdf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    // Closed by hand because the object lives on through the drop; the bytes might otherwise still
    // be in its buffer when the file is read.
    file.close();
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile(path) });
    ASSERT_TRUE(drop(view->column(), files));
    waitUntil(&view->viewModel(), &NotesViewModel::recognizingChanged,
              [&] { return !view->viewModel().isRecognizing(); });
    // The alert may be brought up to date by an event still in the queue after recognition has
    // ended.
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->text(),
              QStringLiteral("loop.pdf could not be read in time.\nNo text was found in the scan."));
    EXPECT_EQ(view->alert()->text(), *view->viewModel().errorMessage());
    view->alert()->reject();
}

TEST_F(NotesViewTest, EmptyingRecentlyDeletedClearsTheSelectionAndSaysWhenItFails)
{
    const auto live = addNote({ QStringLiteral("Live") });
    addNote({ .title = QStringLiteral("Gone"), .deletedAt = Clock::now() });
    auto view = makeView(deletedNotes);
    // A live note is selected although the trash is shown. Emptying clears the selection even so,
    // and even when nothing could be deleted.
    view->viewModel().setSelectedID(live->id);
    StoreSnapshot::failWritesTo(*container, "Note");
    view->emptyTrash();
    EXPECT_FALSE(view->viewModel().selectedID()) << "whichever note was selected";
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(context().fetch<Note>().size(), 2u) << "rolled back";
    // Closes the first alert before the second attempt, which has to succeed with the view still
    // in use.
    view->alert()->reject();

    StoreSnapshot::allowWritesTo(*container, "Note");
    view->emptyTrash();
    EXPECT_EQ(context().fetch<Note>().size(), 1u);
    rows(*view);
    ASSERT_TRUE(view->column()->emptyState());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("Recently Deleted Is Empty"));
    EXPECT_TRUE(view->column()->trashHeader()->isEmpty());
}

namespace {

// The application's window over this test's store, with the notes screen registered.
class NotesWindowTest : public NotesViewTest
{
protected:
    // The base goes first because the window is given the context and the key that the fixture's
    // setup provides.
    void SetUp() override
    {
        NotesViewTest::SetUp();
        appWindow = std::make_unique<AppWindow>(layers, *app, *services, context(), key);
        root = appWindow->root();
    }

    MainWindowView* unlock() { return appWindow->unlock(); }

    // A member of the derived fixture, so it is destroyed before the layers, services and app
    // model it was built with.
    std::unique_ptr<AppWindow> appWindow;
    // Belongs to appWindow and is valid only as long as that is.
    RootView* root = nullptr;
};

} // namespace

TEST_F(NotesWindowTest, AnEditTypedJustBeforeTheLockCommandIsStored)
{
    MainWindowView* main = unlock();
    ASSERT_TRUE(main);
    const auto note = addNote({ QStringLiteral("Plan"), QStringLiteral("Step one") });
    app->setSelection(allNotes);
    // Lets the window put up the screen for the new selection; the detail view is read straight
    // afterwards.
    QCoreApplication::processEvents();
    auto* screen = qobject_cast<NotesView*>(main->detail());
    ASSERT_TRUE(screen) << "the main window shows the notes screen for Notes";
    screen->viewModel().setSelectedID(note->id);
    ASSERT_TRUE(screen->editor());
    // The cursor goes to the end so that the typed words follow "Step one".
    screen->editor()->bodyEditor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(screen->editor()->bodyEditor(), QStringLiteral(", step two"));
    // Proves that the typed words have not been saved yet. Without this the test could pass
    // because of an ordinary save, not because locking saved them.
    ASSERT_TRUE(screen->editor()->viewModel().hasPendingSave());

    main->lockAction()->trigger();
    ASSERT_EQ(services->lock().state(), VaultLockService::State::locked);
    // By now the key is gone, so the text must have been sealed and stored earlier in the locking,
    // while the key was still there.
    EXPECT_FALSE(currentVaultKey.hasKey());

    // The stored body can be opened only with the key back in place.
    ASSERT_TRUE(unlock());
    EXPECT_EQ(stored(*note).body, QStringLiteral("Step one, step two"));

    // A note just made and still empty is no draft to throw away when the lock takes the screen.
    main = root->mainWindowView();
    app->setSelection(allNotes);
    QCoreApplication::processEvents();
    screen = qobject_cast<NotesView*>(main->detail());
    ASSERT_TRUE(screen);
    screen->newNote();
    ASSERT_EQ(context().fetch<Note>().size(), 2u);
    main->lockAction()->trigger();
    ASSERT_TRUE(unlock());
    // Leaving an empty draft for another note deletes it; leaving it because of the lock must not,
    // so both notes are still there.
    EXPECT_EQ(context().fetch<Note>().size(), 2u);
}
