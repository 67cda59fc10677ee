/*
 * Drives the sidebar widget in a shown window, through rows, synthetic drags, menus, dialogs, keys
 * and clicks. A change to the store, the audio library or the selection reaches the widget as a
 * signal, and it rebuilds its rows when events are next processed. Tests therefore call settle()
 * before they read rows, and fetch row items again afterwards, since a rebuild replaces them. User
 * actions travel the other way, through the view model to the store or library, or to the
 * selection and sheet of the app model.
 */
#include "app/sidebar/SidebarView.h"

#include "app/editing/PasteLimit.h"
#include "app/shell/BackupHealthFeed.h"
#include "app/sidebar/BackupNudge.h"
#include "common/Clock.h"
#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "support/FakeAppLayers.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/GroupManagement.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The window is declared after the app, services and container, so it is destroyed before them and
// takes the sidebar with it.
class SidebarViewTest : public ::testing::Test
{
protected:
    // The vault directory, key and library are made ready before the sidebar is built, because it
    // reads them for its first rows.
    SidebarViewTest()
    {
        QDir(AppPaths::vaultDir()).removeRecursively();
        AppPaths::vaultDir();
        currentVaultKey.store(SymmetricKey::random());
        services->audio().reload();
        window.resize(900, 700);
        auto* splitter = new QSplitter(&window);
        sidebar = new SidebarView(*app, services->audio(), context, splitter);
        splitter->addWidget(sidebar);
        // A plain neighbour takes up the rest of the 900 pixels, so the sidebar has a width of its
        // own as it would beside the main content.
        splitter->addWidget(new QWidget(splitter));
        window.setCentralWidget(splitter);
        // Needed for the tests that ask isVisible(), which is false for a child as long as its
        // window is hidden, and for row rectangles that come from a real layout.
        window.show();
        settle();
    }
    ~SidebarViewTest() override
    {
        currentVaultKey.clear();
        QDir(AppPaths::vaultDir()).removeRecursively();
    }

    // Handling one event can post another, such as a rebuild followed by a layout, so several
    // rounds are run. It handles what is pending and does not wait for anything later; tests that
    // need that use qWaitFor.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Saves and settles, so the rows already show the note on return. Row items fetched before the
    // call may be gone by then.
    std::shared_ptr<Note> addNote(std::shared_ptr<NoteGroup> group = nullptr)
    {
        auto note = std::make_shared<Note>(encryptString(QStringLiteral("t")), encryptString(QStringLiteral("b")),
                                           std::move(group));
        context.insert(note);
        context.save();
        settle();
        return note;
    }

    // The number has a role of its own, apart from the row's text. A row without one also reads as
    // 0.
    int count(QListWidgetItem* item) { return item->data(SidebarList::countRole).toInt(); }

    // Drops `text` onto the middle of a row, as a drag from a list of records would.
    bool dropText(QListWidgetItem* item, const QString& text)
    {
        QMimeData data;
        data.setText(text);
        // Taken before the events are sent, since the drop may rebuild the list and with it the
        // item.
        const QPoint at = sidebar->list()->visualItemRect(item).center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Drag events of an item view arrive at its viewport, not at the list itself. sendEvent
        // delivers at once, so the accepted flag can be read right after it.
        QCoreApplication::sendEvent(sidebar->list()->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sidebar->list()->viewport(), &move);
        // In a real drag a refused move is never followed by a drop, so the helper stops here and
        // reports the refusal.
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sidebar->list()->viewport(), &drop);
        settle();
        return drop.isAccepted();
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    ModelContext& context = container->mainContext();
    QMainWindow window;
    // Owned by the splitter as its Qt parent and never deleted here.
    SidebarView* sidebar = nullptr;
};

// The test starts with the passwords section selected, as the "Password Groups" header shows. The
// Vault rows count their own sections whichever one is selected, so the note shows at once.
TEST_F(SidebarViewTest, SectionsShowTheirCountsAndTheCodesHideTheGroups)
{
    addNote();
    EXPECT_EQ(count(sidebar->sectionItem(VaultSection::notes)), 1);
    EXPECT_EQ(count(sidebar->sectionItem(VaultSection::passwords)), 0);
    EXPECT_EQ(sidebar->headers(), QStringList({ "Vault", "Password Groups", "Library" }));
    // "Other" is there even though no password group exists yet.
    ASSERT_NE(sidebar->otherItem(), nullptr);

    // Codes have no groups and no trash of their own, so the rows below the sections disappear,
    // and the lookups for them give null.
    app->setSelection(SidebarSelection::vault(VaultSection::codes));
    settle();
    EXPECT_EQ(sidebar->headers(), QStringList({ "Vault" }));
    EXPECT_EQ(sidebar->otherItem(), nullptr);
    EXPECT_EQ(sidebar->trashItem(), nullptr);

    app->setSelection(SidebarSelection::vault(VaultSection::photos));
    settle();
    EXPECT_EQ(sidebar->headers(), QStringList({ "Vault", "Albums", "Library" }));
}

// Making a row current is what a click or an arrow key does, and the selection must change at
// once, without settling.
TEST_F(SidebarViewTest, ChoosingRowsSetsTheSelection)
{
    app->setSelection(SidebarSelection::vault(VaultSection::notes));
    settle();
    createGroup(QStringLiteral("Home"), VaultSection::notes, context);
    settle();
    const QString id = sidebar->viewModel().groupReferences(VaultSection::notes).first().id;
    sidebar->list()->setCurrentItem(sidebar->groupItem(id));
    EXPECT_EQ(app->selection(), SidebarSelection::group(VaultSection::notes, id));
    sidebar->list()->setCurrentItem(sidebar->trashItem());
    EXPECT_EQ(app->selection(), SidebarSelection::trash(VaultSection::notes));
    sidebar->list()->setCurrentItem(sidebar->sectionItem(VaultSection::audio));
    EXPECT_EQ(app->selection(), SidebarSelection::vault(VaultSection::audio));
    settle();
    EXPECT_EQ(sidebar->headers(), QStringList({ "Vault", "Audio Groups", "Library" }));
    // Changing the section rebuilds the rows below, and the rebuilt list must mark the chosen
    // section again.
    EXPECT_EQ(sidebar->list()->currentItem(), sidebar->sectionItem(VaultSection::audio));
}

// Follows one note into a group and back out, with the counts of both rows checked after each
// drop.
TEST_F(SidebarViewTest, TextDroppedOnAGroupRowOrOtherMovesTheRecord)
{
    app->setSelection(SidebarSelection::vault(VaultSection::notes));
    createGroup(QStringLiteral("Home"), VaultSection::notes, context);
    auto note = addNote();
    const QString id = sidebar->viewModel().groupReferences(VaultSection::notes).first().id;
    // The group was created without a settle of its own; addNote() did that for both.
    ASSERT_NE(sidebar->groupItem(id), nullptr);

    EXPECT_TRUE(dropText(sidebar->groupItem(id), UuidText::format(note->id)));
    EXPECT_EQ(UuidText::format(note->group->id), id);
    // The rows are looked up again for each check, because the drop has rebuilt the list.
    EXPECT_EQ(count(sidebar->groupItem(id)), 1);
    EXPECT_EQ(count(sidebar->otherItem()), 0);

    // "Other" stands for no group, so a drop on it clears the note's link.
    EXPECT_TRUE(dropText(sidebar->otherItem(), UuidText::format(note->id)));
    EXPECT_EQ(note->group, nullptr);
    EXPECT_EQ(count(sidebar->otherItem()), 1);

    // Neither the section rows nor "Recently Deleted" take drops.
    EXPECT_FALSE(dropText(sidebar->trashItem(), UuidText::format(note->id)));
    EXPECT_FALSE(dropText(sidebar->sectionItem(VaultSection::notes), UuidText::format(note->id)));
}

TEST_F(SidebarViewTest, GroupRowsDraggedIntoAGapTakeTheNewOrder)
{
    for (const char* name : { "A", "B", "C" })
        createGroup(QString::fromLatin1(name), VaultSection::passwords, context);
    settle();
    // Kept from before the drop to find the row of "C" by its id.
    const auto rows = sidebar->viewModel().groupReferences(VaultSection::passwords);
    // "A" dropped on the lower half of "C", the gap after it.
    QMimeData data;
    // A type of its own tells a moved group row from dropped record text. The content is the index
    // of the dragged row among the groups, here 0 for "A".
    data.setData(SidebarList::groupRowsMimeType, "0");
    const QRect target = sidebar->list()->visualItemRect(sidebar->groupItem(rows[2].id));
    // Two pixels above the lower edge is still inside the row but in its lower half, so the drop
    // means gap 3. Row 0 moved to gap 3 turns A, B, C into B, C, A.
    const QPoint at(target.center().x(), target.bottom() - 2);
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sidebar->list()->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sidebar->list()->viewport(), &move);
    // The move is checked apart from the drop, since sending the drop by hand would work even
    // where a real drag had been refused.
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sidebar->list()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    settle();
    QStringList names;
    for (const GroupReference& group : sidebar->viewModel().groupReferences(VaultSection::passwords))
        names.append(group.name);
    EXPECT_EQ(names, QStringList({ "B", "C", "A" }));
}

// The ends of a list of two cover both disabled entries: "A" cannot go up and "B" cannot go down.
TEST_F(SidebarViewTest, GroupMenuOffersMovesByPositionAndDeletesTheSelectedGroup)
{
    createGroup(QStringLiteral("A"), VaultSection::passwords, context);
    createGroup(QStringLiteral("B"), VaultSection::passwords, context);
    settle();
    const auto rows = sidebar->viewModel().groupReferences(VaultSection::passwords);
    // Each menu belongs to the caller and is deleted with the pointer. Disabled entries get a
    // mark, so one text comparison covers order, wording and state.
    const auto actionsOf = [&](const QString& id) {
        std::unique_ptr<QMenu> menu(sidebar->makeGroupMenu(sidebar->groupItem(id)));
        QStringList result;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                result.append(action->text() + (action->isEnabled() ? "" : " (off)"));
        }
        return result;
    };
    EXPECT_EQ(actionsOf(rows[0].id), QStringList({ "Rename…", "Move Up (off)", "Move Down", "Delete Group" }));
    EXPECT_EQ(actionsOf(rows[1].id), QStringList({ "Rename…", "Move Up", "Move Down (off)", "Delete Group" }));

    std::unique_ptr<QMenu> menu(sidebar->makeGroupMenu(sidebar->groupItem(rows[1].id)));
    // The index counts all actions, separators too, so "Move Up" has to come directly after
    // "Rename…".
    menu->actions()[1]->trigger();
    settle();
    EXPECT_EQ(sidebar->viewModel().groupReferences(VaultSection::passwords).first().name, QStringLiteral("B"));

    // rows still has the old order, but its second entry carries the id of "B", which the move did
    // not change.
    app->setSelection(SidebarSelection::group(VaultSection::passwords, rows[1].id));
    settle();
    // A new menu is made because the move has rebuilt the rows and put "B" on top since the old
    // one was built.
    menu.reset(sidebar->makeGroupMenu(sidebar->groupItem(rows[1].id)));
    // Found by object name, so its place in the menu and its text may change.
    menu->findChild<QAction*>(QStringLiteral("deleteGroup"))->trigger();
    settle();
    // The deleted group was the selected one, so the selection falls back to its whole section.
    EXPECT_EQ(app->selection(), SidebarSelection::vault(VaultSection::passwords));
    EXPECT_EQ(sidebar->groupItem(rows[1].id), nullptr);
}

TEST_F(SidebarViewTest, PromptSavesThroughTheModelAndAFailureOpensTheAlert)
{
    sidebar->viewModel().beginCreate(VaultSection::passwords);
    // The dialog is open as soon as beginCreate() returns; no events have to be processed first.
    QDialog* prompt = sidebar->promptDialog();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("New Group"));
    auto* field = prompt->findChild<QLineEdit*>(QStringLiteral("promptField"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Name"));
    field->setText(QStringLiteral("Work"));
    // Accepting hands the typed text to the model and submits it, which also ends the prompt
    // there.
    prompt->accept();
    settle();
    EXPECT_FALSE(sidebar->viewModel().prompt().has_value());
    ASSERT_EQ(sidebar->viewModel().groupReferences(VaultSection::passwords).size(), 1);

    // Cancel closes it and changes nothing.
    sidebar->viewModel().beginRename(VaultSection::passwords,
                                     sidebar->viewModel().groupReferences(VaultSection::passwords).first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->promptDialog() != nullptr; }));
    EXPECT_EQ(sidebar->promptDialog()->findChild<QLineEdit*>(QStringLiteral("promptField"))->text(), "Work");
    // Rejecting has to end the prompt in the model too, not just close the dialog, or the model
    // would go on reporting one.
    sidebar->promptDialog()->reject();
    settle();
    EXPECT_FALSE(sidebar->viewModel().prompt().has_value());

    // A group name is stored encrypted, so without a key the create fails and the error path runs.
    currentVaultKey.clear();
    sidebar->viewModel().beginCreate(VaultSection::passwords);
    sidebar->promptDialog()->findChild<QLineEdit*>(QStringLiteral("promptField"))->setText(QStringLiteral("X"));
    sidebar->promptDialog()->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->errorAlert() != nullptr; }));
    QMessageBox* alert = sidebar->errorAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Couldn't Update Group"));
    // The alert shows the model's own message, so the two must agree word for word.
    EXPECT_EQ(alert->text(), *sidebar->viewModel().errorMessage());
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));
    // Confirming the alert also clears the message in the model.
    alert->buttons().first()->click();
    settle();
    EXPECT_FALSE(sidebar->viewModel().errorMessage().has_value());
}

// A name holds 1,000 characters, as a note's title: a paste that would make one longer is refused
// whole, in the alert over the prompt, which stays open; the same goes for every section's groups.
TEST_F(SidebarViewTest, ANamePastedTooLongIsRefusedWholeWithTheMessage)
{
    // One section from the store and one from the audio library, since their groups are saved in
    // different ways.
    for (const VaultSection section : { VaultSection::photos, VaultSection::audio }) {
        SCOPED_TRACE(int(section));
        sidebar->viewModel().beginCreate(section);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->promptDialog() != nullptr; }));
        QDialog* prompt = sidebar->promptDialog();
        auto* field = prompt->findChild<QLineEdit*>(QStringLiteral("promptField"));
        field->setText(QStringLiteral("Trip"));
        field->setFocus();
        // 1 << 20 is 1,048,576 characters, far over the limit of 1,000. The field must still hold
        // "Trip" afterwards, not a cut-off part of the paste.
        QGuiApplication::clipboard()->setText(QString(1 << 20, u'x'));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("Trip"));
        // The message is set while the key press is handled; only the alert that shows it is
        // waited for.
        EXPECT_EQ(sidebar->viewModel().errorMessage(), PasteLimit::refusal(1'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->errorAlert() != nullptr; }));
        sidebar->errorAlert()->buttons().first()->click();
        settle();
        // Compared with the earlier pointer, so a prompt closed and opened anew would fail here.
        EXPECT_EQ(sidebar->promptDialog(), prompt) << "the prompt stays open";
        prompt->accept();
        settle();
        ASSERT_EQ(sidebar->viewModel().groupReferences(section).size(), 1);
        EXPECT_EQ(sidebar->viewModel().groupReferences(section).first().name, QStringLiteral("Trip"));
    }

    // Nor does a name set by other means get past the limit.
    sidebar->viewModel().beginCreate(VaultSection::notes);
    // One character over the limit, given to the model without the text field, so the check in the
    // field cannot be what stops it.
    sidebar->viewModel().setPromptText(QString(1'001, u'n'));
    sidebar->viewModel().submitPrompt(context, services->audio());
    EXPECT_TRUE(sidebar->viewModel().groupReferences(VaultSection::notes).isEmpty());
    EXPECT_EQ(sidebar->viewModel().errorMessage(), PasteLimit::refusal(1'000));
}

// A long name is cut in its row: the list never scrolls sideways and the count stays in view.
TEST_F(SidebarViewTest, LongGroupNamesAreCutAndTheirCountsStayInView)
{
    // Group rows are shown for the selected section only.
    app->setSelection(SidebarSelection::vault(VaultSection::notes));
    // The first length is the most a prompt accepts. createGroup() is called directly and also
    // takes the second, so the row has to cope with names no prompt would let through.
    for (const qsizetype length : { 1'000, 100'000 }) {
        createGroup(QString(length, u'w'), VaultSection::notes, context);
        settle();
        // The new group is the last one. If it had not been created, the earlier group would get a
        // second note and the count below would be 2.
        const QString id = sidebar->viewModel().groupReferences(VaultSection::notes).last().id;
        // The row gives only an id, while a note needs the group object, so the object is looked
        // up by that id.
        for (const auto& group : context.fetch<NoteGroup>()) {
            if (UuidText::format(group->id) == id)
                addNote(group);
        }
        QListWidgetItem* row = sidebar->groupItem(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(count(row), 1);
        const QRect rect = sidebar->list()->visualItemRect(row);
        EXPECT_LE(rect.right(), sidebar->list()->viewport()->width());
        // A maximum of 0 means there is nothing to scroll sideways.
        EXPECT_EQ(sidebar->list()->horizontalScrollBar()->maximum(), 0);
        // The name must not push the sidebar wider either, which would also keep the count in
        // view.
        EXPECT_LE(sidebar->width(), SidebarView::maximumWidth);
    }
}

// The app model holds a frame for each of the six sections, measured in the window and not in the
// list.
TEST_F(SidebarViewTest, RowFramesFollowTheRowsInWindowCoordinates)
{
    ASSERT_EQ(app->sidebarRowFrames().size(), 6);
    const QRect before = app->sidebarRowFrames().value(VaultSection::photos);
    EXPECT_GT(before.height(), 0);
    QListWidgetItem* photos = sidebar->sectionItem(VaultSection::photos);
    // The row's rectangle is relative to the viewport, so its centre is mapped to the window
    // before it is compared with the frame.
    const QPoint middle = sidebar->list()->viewport()->mapTo(&window, sidebar->list()->visualItemRect(photos).center());
    EXPECT_TRUE(before.contains(middle));
    // The splitter decides the widths, so the maximum keeps it from giving the sidebar more than
    // 260 when the window grows.
    sidebar->setMaximumWidth(260);
    sidebar->resize(260, sidebar->height());
    window.resize(1000, 700);
    settle();
    // Both widths are read after the resize, so a frame left from the old layout would no longer
    // match.
    EXPECT_EQ(app->sidebarRowFrames().value(VaultSection::photos).width(),
              sidebar->list()->visualItemRect(photos).width());
}

TEST_F(SidebarViewTest, BackupReminderShowsOnlyForAVaultWithRecordsAndNoCurrentBackup)
{
    // Captured by reference, so the test can change the answer later. Such a change sends no
    // signal, hence the refresh() calls.
    auto state = SidebarView::BackupState::never;
    sidebar->setBackupState([&] { return state; });
    // The vault is empty, so even without a backup there is nothing to remind of.
    EXPECT_FALSE(sidebar->backupNudge()->isVisible());
    addNote();
    EXPECT_TRUE(sidebar->backupNudge()->isVisible());
    EXPECT_EQ(sidebar->backupNudge()->subtitle(), QStringLiteral("No backup yet"));
    state = SidebarView::BackupState::due;
    sidebar->refresh();
    EXPECT_EQ(sidebar->backupNudge()->subtitle(), QStringLiteral("Last backup is overdue"));
    // The click only sets the sheet on the app model; the reminder stays until the backup state
    // changes.
    sidebar->backupNudge()->click();
    EXPECT_EQ(app->sheet(), AppModel::Sheet::backup());
    state = SidebarView::BackupState::current;
    sidebar->refresh();
    EXPECT_FALSE(sidebar->backupNudge()->isVisible());
}

// The whole tinted card answers a click, its padding and corners included, and each click runs the
// action once.
TEST_F(SidebarViewTest, OneClickAnywhereOnTheBackupReminderOpensTheBackupSheetOnce)
{
    sidebar->setBackupState([] { return SidebarView::BackupState::never; });
    addNote();
    BackupNudge* nudge = sidebar->backupNudge();
    ASSERT_TRUE(nudge->isVisible());
    EXPECT_EQ(nudge->accessibleDescription(), QStringLiteral("Opens Back Up Vault"));
    const QRect card = nudge->rect();
    // Guards the points below: on a flatter card those near the edges would fall together with the
    // centre.
    ASSERT_GT(card.height(), 20);
    // The centre, two opposite corners two pixels in, and the right and top edges.
    const QPoint points[] = { card.center(), card.topLeft() + QPoint(2, 2), card.bottomRight() - QPoint(2, 2),
                              QPoint(card.right() - 4, card.center().y()), QPoint(card.center().x(), card.top() + 2) };
    for (const QPoint& point : points) {
        SCOPED_TRACE(testing::Message() << point.x() << "," << point.y());
        // The sheet is cleared for each point, since setting the same sheet again need not signal.
        // The spies come after this, so they count the click and not the clearing.
        app->setSheet(std::nullopt);
        QSignalSpy sheets(app.get(), &AppModel::sheetChanged);
        QSignalSpy clicks(nudge, &QAbstractButton::clicked);
        QTest::mouseClick(nudge, Qt::LeftButton, {}, point);
        EXPECT_EQ(clicks.count(), 1);
        EXPECT_EQ(sheets.count(), 1);
        EXPECT_EQ(app->sheet(), AppModel::Sheet::backup());
    }
}

// Fed by the backup record, the reminder follows a recorded backup and the reminder choice at once.
TEST_F(SidebarViewTest, BackupReminderFollowsTheBackupRecord)
{
    BackupHealth health(layers.settings, {});
    BackupHealthFeed::follow(*sidebar, health, layers.events);
    addNote();
    EXPECT_TRUE(sidebar->backupNudge()->isVisible());
    EXPECT_EQ(sidebar->backupNudge()->subtitle(), QStringLiteral("No backup yet"));
    // 40 * 24 * 3600 seconds are 40 days, long enough ago to be overdue, so the reminder stays and
    // only its text changes.
    health.recordBackup(1, Clock::now().addingSeconds(-40 * 24 * 3600));
    EXPECT_TRUE(sidebar->backupNudge()->isVisible());
    EXPECT_EQ(sidebar->backupNudge()->subtitle(), QStringLiteral("Last backup is overdue"));
    // Zero days turns reminders off, and the overdue backup no longer shows one.
    health.setReminderDays(0);
    EXPECT_FALSE(sidebar->backupNudge()->isVisible());
}

} // namespace

// A save, the audio reload's signal per list and a section change in the same turn: one rebuild,
// and it shows the state after all of them.
TEST_F(SidebarViewTest, ChangesArrivingTogetherShareOneRebuild)
{
    // Rebuilding empties the list, which resets its model, so counting resets counts rebuilds.
    QSignalSpy resets(sidebar->list()->model(), &QAbstractItemModel::modelReset);
    // Inserted by hand because addNote() settles, which would give the note a rebuild of its own.
    context.insert(std::make_shared<Note>(encryptString(QStringLiteral("t")), encryptString(QStringLiteral("b"))));
    context.save();
    services->audio().reload();
    app->setSelection(SidebarSelection::vault(VaultSection::notes));
    settle();
    EXPECT_EQ(resets.count(), 1);
    // With a single rebuild, the right counts mean that it ran after the last change and not after
    // the first.
    EXPECT_EQ(count(sidebar->sectionItem(VaultSection::notes)), 1);
    EXPECT_EQ(count(sidebar->otherItem()), 1);
}
