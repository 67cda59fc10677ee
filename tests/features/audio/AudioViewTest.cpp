/*
 * Drives the audio screen the way a user would and then reads back both what the screen shows and
 * what the library holds. Tests build one or more AudioView objects over the fixture's shared
 * library, act on them with triggers, clicks, key events or emitted signals, and check the result.
 * Work that finishes later needs the event loop, so a check on it comes after processEvents() or
 * after a wait on a signal. The fixture's members outlive the views, which are locals of a test. A
 * second fixture places the same screen in the application window, where the record button is
 * judged by its drawn pixels.
 */
#include "features/audio/AudioView.h"

#include "app/editing/PasteLimit.h"
#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/ListColumn.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/TrashHeader.h"
#include "app/shell/MainWindowView.h"
#include "app/shell/ScreenRegistry.h"
#include "features/FeatureScreens.h"
#include "features/audio/AudioDetailView.h"
#include "features/audio/AudioEditSheet.h"
#include "features/audio/AudioListModel.h"
#include "features/audio/RecordingCard.h"
#include "support/AppWindow.h"
#include "support/AudioScreenFixture.h"
#include "support/FakeAppLayers.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/store/ModelContainer.h"

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace audio_view_test {

using namespace AudioTestSupport;

// The ungrouped selection is narrower than the "Other" section of the whole list: with the seeded
// items, Delta stands under "Other" there but is absent from the ungrouped rows.
const SidebarSelection allAudio = SidebarSelection::vault(VaultSection::audio);
const SidebarSelection trashRow = SidebarSelection::trash(VaultSection::audio);
const SidebarSelection otherRow = SidebarSelection::ungrouped(VaultSection::audio);

// Views made in one test look at the same library, so an item trashed through one view can be
// found by another view opened on Recently Deleted.
class AudioViewTest : public AudioScreenTest
{
protected:
    // The environment refers to members of this fixture, so the returned view must be destroyed
    // before them; a local in the test body is. The view is not shown yet: a test that checks
    // isVisible() or needs the detail to react has to call show() itself.
    std::unique_ptr<AudioView> makeView(const SidebarSelection& selection = allAudio)
    {
        auto view = std::make_unique<AudioView>(ScreenEnvironment { *app, *services, context, &toolBar }, selection,
                                                makeModel());
        // A fixed size gives the list room to lay out its rows for clicks, and gives the 900
        // pixels against which the groups menu is measured.
        view->resize(900, 600);
        return view;
    }

    // The list's rows as shown: headers as "[title count]", items by their titles.
    static QStringList rows(AudioView& view)
    {
        // Changes to the list may still be queued, so they are delivered before the model is read.
        // Calling this helper therefore also advances the screen.
        QCoreApplication::processEvents();
        const AudioListModel& model = view.listModel();
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            texts.append(index.data(AudioListModel::isHeaderRole).toBool() ? QStringLiteral("[%1 %2]").arg(
                             index.data().toString(), index.data(AudioListModel::countRole).toString())
                                                                           : index.data().toString());
        }
        return texts;
    }

    // A separator without text becomes "-", while a separator that carries text, as
    // QMenu::addSection makes, is listed by that text like an ordinary entry.
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Joins the toolbar's actions in their order and marks a disabled one, so "Import
    // Audio,Record(off)" means two actions are present and the second cannot be used.
    static QString toolbar(AudioView& view)
    {
        QStringList texts;
        for (QAction* action : view.toolbarActions())
            texts.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral("(off)")));
        return texts.join(u',');
    }

    // An action is offered when its std::function holds a target; an empty one means the command
    // does not apply at the moment. The names come out in the fixed order of the calls below, so
    // the expected strings must keep that order.
    static QString offered(const VaultActions& actions)
    {
        QStringList names;
        const auto add = [&](const std::function<void()>& action, const char* name) {
            if (action)
                names.append(QString::fromLatin1(name));
        };
        add(actions.newItem, "new");
        add(actions.importFiles, "import");
        add(actions.edit, "edit");
        add(actions.moveToTrash, "trash");
        add(actions.copyPassword, "copyPassword");
        add(actions.copyUsername, "copyUsername");
        add(actions.copyCode, "copyCode");
        add(actions.togglePlayback, "play");
        add(actions.skipBackward, "back");
        add(actions.skipForward, "forward");
        add(actions.toggleRecordingPause, "pause");
        return names.join(u',');
    }

    // Sends the key press straight to the widget, without a release. On return, accepted tells
    // whether the key was consumed: Qt passes an ignored key press on to the parent widgets, so
    // false means that none of them took it either.
    static void sendKey(QWidget* target, int key, bool* accepted = nullptr)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
        press.setAccepted(true);
        QCoreApplication::sendEvent(target, &press);
        if (accepted)
            *accepted = press.isAccepted();
    }

    // Returns whether the drop was accepted. A QDropEvent starts out ignored, so the result is
    // true only if a handler accepts it.
    static bool dropFiles(QWidget* target, const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        // Qt hands a drop to the widget that took the preceding drag-enter, so the enter event has
        // to come first. Both events point to the same local QMimeData, which must live until the
        // second one has been handled.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    // Starts a recording from the record button and lets the permission answer.
    void recordFromToolbar(AudioView& view)
    {
        // The order matters: the trigger raises the permission request, the answer releases it,
        // and only then can the model reach the recording state that the wait looks for.
        view.recordAction()->trigger();
        permission.answer(true);
        AudioViewModel& model = view.viewModel();
        waitUntil(&model, &AudioViewModel::recordingStateChanged, [&] { return model.isRecording(); });
    }

    // Declaration order carries the lifetimes: the layers come before the services and the app
    // model made from them, and the container before the reference to its context. Members are
    // destroyed in reverse, so what is referred to goes last.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    // The audio screen reads no record of the store; the screens' environment still carries one.
    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    ModelContext& context = container->mainContext();
    QToolBar toolBar;
};

} // namespace audio_view_test

using namespace audio_view_test;

// Runs one table through the toolbar, the menu commands, the detail pane and the title, so that
// these four cannot disagree about what is selected. An item that the search hides counts as not
// selected for the commands, yet the model keeps its ID.
TEST_F(AudioViewTest, ToolbarAndMenuCommandsFollowTheSelectionAndTheSearch)
{
    seed();
    // The IDs are read after seed(), because they belong to the items it has just put into the
    // library.
    const QString alpha = byTitle(QStringLiteral("Alpha memo")).id;
    const QString deleted = byTitle(QStringLiteral("DR")).id;
    const struct
    {
        const char* name;
        SidebarSelection selection;
        std::optional<QString> selected;
        QString search;
        QString toolbar;
        QString actions;
    } cases[] = {
        { "nothing selected", allAudio, std::nullopt, {}, "Import Audio,Record", "new,import" },
        { "an item selected",
          allAudio,
          alpha,
          {},
          "Rename,Export,Import Audio,Record",
          "new,import,edit,trash,play,back,forward" },
        { "the search hides it", allAudio, alpha, QStringLiteral("Beta"), "Import Audio,Record", "new,import" },
        { "in Recently Deleted", trashRow, deleted, {}, "Import Audio,Record(off)", "import" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(c.selection);
        view->show();
        view->viewModel().setSelectedID(c.selected);
        view->searchField()->setText(c.search);
        // The explicit reload applies the search text before the checks, so they do not depend on
        // when the view reacts to typing by itself.
        view->reload();
        EXPECT_EQ(toolbar(*view), c.toolbar);
        EXPECT_EQ(offered(view->vaultActions()), c.actions);
        // For "the search hides it" this is false although an ID is set; for the deleted item it
        // is true, since Recently Deleted shows details as well.
        const bool shown = c.selected && c.search.isEmpty();
        EXPECT_EQ(view->detail() == view->detailView(), shown);
        EXPECT_EQ(view->titleLabel()->text(),
                  c.selection.kind() == SidebarSelection::Kind::trash ? QStringLiteral("Recently Deleted")
                                                                      : QStringLiteral("Audio"));
        // Cleared again, the search shows the selection that it hid.
        view->searchField()->clear();
        view->reload();
        EXPECT_EQ(view->detail() == view->detailView(), c.selected.has_value());
    }
}

// Minutes are cut, not rounded: 179 seconds are 2 minutes and 59.9 seconds are 0. The singular
// "recording" appears for a count of 1 only, so 0 takes the plural.
TEST_F(AudioViewTest, SubtitleCountsItemsAndWholeMinutes)
{
    const struct
    {
        qsizetype count;
        double seconds;
        const char* expected;
    } cases[] = {
        { 0, 0, "0 recordings · 0 min" },   { 3, 210, "3 recordings · 3 min" }, { 2, 59.9, "2 recordings · 0 min" },
        { 2, 120, "2 recordings · 2 min" }, { 2, 179, "2 recordings · 2 min" }, { 1, 61, "1 recording · 1 min" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioView::subtitleText(c.count, c.seconds), QString::fromUtf8(c.expected)) << c.expected;
}

// The fold is kept by section ID and applies to the list with sections. Going to the ungrouped
// list and back leaves G1 folded.
TEST_F(AudioViewTest, SectionsFoldAndTheFoldOutlivesAnotherSidebarChoice)
{
    seed();
    auto view = makeView();
    // G0 exists as a group but gets no header here, as headers stand only above sections with
    // rows.
    EXPECT_EQ(rows(*view),
              QStringList({ "[G1 2]", "O1", "Beta", "[Other 4]", "O2 Memo", "Delta", "Gamma MEMO", "Alpha memo" }));
    const int header = static_cast<int>(rows(*view).indexOf(QStringLiteral("[G1 2]")));
    // A real click at the middle of the header's rectangle is used, so the list's own hit testing
    // and click handling are part of the check.
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                      view->list()->visualRect(view->listModel().index(header)).center());
    // The header keeps its count of 2 while its two rows, O1 and Beta, are gone.
    EXPECT_EQ(rows(*view), QStringList({ "[G1 2]", "[Other 4]", "O2 Memo", "Delta", "Gamma MEMO", "Alpha memo" }));
    EXPECT_TRUE(view->viewModel().collapsedSections().contains(groups[1].id));

    view->setSelection(otherRow);
    EXPECT_EQ(rows(*view), QStringList({ "O2 Memo", "Gamma MEMO", "Alpha memo" }));
    view->setSelection(allAudio);
    EXPECT_EQ(rows(*view).first(), QStringLiteral("[G1 2]"));
    EXPECT_FALSE(rows(*view).contains(QStringLiteral("Beta")));
}

// Sends the same drag to three views: the first two must leave the stored order alone, and the
// third shows that the drag itself is able to change it.
TEST_F(AudioViewTest, ReorderingIsRefusedWhileSearchingAndInRecentlyDeleted)
{
    seed();
    const auto order = [&] {
        QStringList titles;
        for (const AudioItem& i : library.recordings())
            titles.append(i.title);
        return titles;
    };
    const QStringList before = order();
    // The last row dropped in front of the first.
    const auto dragLastToFront = [&](AudioView& view) {
        // The drag goes through the model's own mimeData() and dropMimeData(), without a mouse.
        // The caller owns the QMimeData, hence the unique_ptr. Row 0 with an invalid parent means
        // in front of the first row. The ASSERT leaves only this lambda, not the test.
        AudioListModel& model = view.listModel();
        const std::unique_ptr<QMimeData> data(model.mimeData({ model.index(model.rowCount() - 1) }));
        ASSERT_TRUE(data);
        model.dropMimeData(data.get(), Qt::MoveAction, 0, 0, {});
    };

    auto trash = makeView(trashRow);
    dragLastToFront(*trash);
    auto searching = makeView(otherRow);
    // A single space occurs in each of the three titles of this list, so the search need not hide
    // a row. The drag is refused because search text is present, not because rows are missing.
    searching->searchField()->setText(QStringLiteral(" "));
    searching->reload();
    dragLastToFront(*searching);
    EXPECT_EQ(order(), before);

    auto view = makeView(otherRow);
    dragLastToFront(*view);
    // Alpha memo was dragged in front of O2 Memo but lands behind it, because the two are kept in
    // different stored lists. Within its own list it has moved ahead of Gamma MEMO.
    EXPECT_NE(order(), before);
    // Each stored list keeps the new order of its own items.
    EXPECT_EQ(rows(*view), QStringList({ "O2 Memo", "Alpha memo", "Gamma MEMO" }));
}

// The group of an imported file comes from the sidebar selection of the view that takes the drop.
// Recently Deleted has no such target and refuses the drop as a whole.
TEST_F(AudioViewTest, DroppedFilesGoIntoTheShownGroupAndNeverIntoRecentlyDeleted)
{
    seed();
    const QByteArray wav = AudioTestSupport::wav(1);
    const QStringList paths
        = { writeTemp(QStringLiteral("First.wav"), wav), writeTemp(QStringLiteral("Second.wav"), wav) };
    const int before = static_cast<int>(library.recordings().size());

    auto trash = makeView(trashRow);
    EXPECT_FALSE(dropFiles(trash->column(), paths));
    // Any import that had been queued would run here, so the unchanged count also covers work that
    // starts later than the drop.
    QCoreApplication::processEvents();
    EXPECT_EQ(library.recordings().size(), before);

    auto view = makeView(SidebarSelection::group(VaultSection::audio, groups[0].id));
    EXPECT_TRUE(dropFiles(view->column(), paths));
    AudioViewModel& model = view->viewModel();
    // The drop returns while the files are still being imported, so the count is checked only
    // after the import has ended.
    waitUntil(&model, &AudioViewModel::isImportingChanged, [&] { return !model.isImporting(); });
    ASSERT_EQ(library.recordings().size(), before + 2);
    // New recordings are appended to the stored list, so whatever lies from the old size onwards
    // is what this drop added.
    for (const AudioItem& added : library.recordings().mid(before))
        EXPECT_EQ(added.groupID, groups[0].id) << added.title.toStdString();
    // The rows show the file imported last at the top, the reverse of the order in which the two
    // were appended.
    EXPECT_EQ(rows(*view), QStringList({ "Second", "First" }));
}

// Checks both halves of the rule: the keys work on a selected item in the normal list, and in
// Recently Deleted the same keys neither play nor destroy anything.
TEST_F(AudioViewTest, SpaceAndDeleteActOnlyWhereTheyApply)
{
    seed();
    // A recording with real sound is added, since Space has to start the player on it.
    const QString alpha = library.addRecording(tone(3), QStringLiteral("Played"), std::nullopt, 3, false).id;
    auto view = makeView();
    view->show();
    bool accepted = true;

    sendKey(view->list(), Qt::Key_Space, &accepted);
    EXPECT_FALSE(accepted) << "nothing selected: the key goes on";

    view->viewModel().setSelectedID(alpha);
    // The player must have finished loading before Space is pressed, otherwise there would be
    // nothing to toggle yet.
    waitForFinished(view->viewModel().playback().load(byTitle(QStringLiteral("Played"))));
    sendKey(view->list(), Qt::Key_Space, &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(view->viewModel().playback().isPlaying());
    sendKey(view->list(), Qt::Key_Space);
    EXPECT_FALSE(view->viewModel().playback().isPlaying());

    sendKey(view->list(), Qt::Key_Delete);
    // Delete marks the item with a date and keeps it in the library, which is why it can still be
    // found by its title.
    EXPECT_TRUE(byTitle(QStringLiteral("Played")).deletedAt.has_value());
    EXPECT_FALSE(rows(*view).contains(QStringLiteral("Played")));

    auto trash = makeView(trashRow);
    trash->show();
    trash->viewModel().setSelectedID(alpha);
    sendKey(trash->list(), Qt::Key_Space, &accepted);
    EXPECT_FALSE(accepted) << "Recently Deleted plays nothing from the list";
    sendKey(trash->list(), Qt::Key_Delete);
    // A second Delete must not become a permanent one: the item is still there with its date, and
    // its file still exists on disk.
    EXPECT_TRUE(byTitle(QStringLiteral("Played")).deletedAt.has_value());
    EXPECT_TRUE(QFile::exists(*AudioLibrary::fileURL(alpha)));
}

// The table has to run before seed(), as its first two cases need an empty library. Only the
// screen with nothing in it yet offers a button; an empty trash and a search without results do
// not.
TEST_F(AudioViewTest, EmptyStatesAndTheTrashHeader)
{
    const struct
    {
        const char* name;
        SidebarSelection selection;
        QString search;
        QString title;
        bool action;
    } cases[] = {
        { "nothing yet", allAudio, {}, "No Recordings", true },
        { "Recently Deleted", trashRow, {}, "Recently Deleted Is Empty", false },
        { "a search without results", allAudio, QStringLiteral("zzz"), "No Results for \u201Czzz\u201D", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView(c.selection);
        // isVisible() is true only for a widget whose window is shown, so without this the check
        // of the button would fail in the first case.
        view->show();
        view->searchField()->setText(c.search);
        view->reload();
        ASSERT_TRUE(view->column()->emptyState());
        EXPECT_EQ(view->column()->emptyState()->title(), c.title);
        EXPECT_EQ(view->column()->emptyStateAction()->isVisible(), c.action);
    }

    // A search that hides every deleted item leaves nothing for "Empty" to count.
    seed();
    auto trash = makeView(trashRow);
    trash->show();
    EXPECT_FALSE(trash->column()->trashHeader()->isEmpty());
    trash->searchField()->setText(QStringLiteral("zzz"));
    trash->reload();
    EXPECT_TRUE(trash->column()->trashHeader()->isEmpty());
}

// Follows one recording from the button to the stored item. During it the same button stops and
// saves, and the recording card takes the place of the empty state, although the library is still
// empty.
TEST_F(AudioViewTest, TheRecordButtonStartsAndSavesAndTheCardStandsInForTheEmptyList)
{
    auto view = makeView();
    view->show();
    EXPECT_EQ(view->recordAction()->text(), QStringLiteral("Record"));

    recordFromToolbar(*view);
    EXPECT_EQ(view->recordAction()->text(), QStringLiteral("Stop"));
    EXPECT_EQ(view->recordAction()->toolTip(), QStringLiteral("Stop and save the recording"));
    ASSERT_TRUE(view->recordingCard());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->column()->emptyState()) << "no empty state while recording";
    // Pausing is offered only while a recording runs; creating and importing remain available
    // beside it.
    EXPECT_EQ(offered(view->vaultActions()), QStringLiteral("new,import,pause"));

    microphones->deliver(AudioInput::sampleRate);
    // The second trigger asks for the stop, and finish() lets the fake microphone complete it.
    // Saving follows, so the wait below covers both isRecording() and isSaving().
    view->recordAction()->trigger();
    microphones->finish();
    AudioViewModel& model = view->viewModel();
    waitUntil(&model, &AudioViewModel::recordingStateChanged,
              [&] { return !model.isRecording() && !model.isSaving(); });
    EXPECT_EQ(view->recordAction()->text(), QStringLiteral("Record"));
    EXPECT_FALSE(view->recordingCard());
    ASSERT_EQ(library.recordings().size(), 1);
    EXPECT_EQ(rows(*view).size(), 1);
    // The saved recording becomes the selection by itself; the test never sets one.
    ASSERT_TRUE(view->selectedItem());
    EXPECT_EQ(view->selectedItem()->id, library.recordings().first().id);
    EXPECT_EQ(view->detail(), view->detailView());
}

// Locking treats the two activities differently: playback stops but its position is remembered,
// while a running recording is thrown away together with its file.
TEST_F(AudioViewTest, ALockStopsPlaybackWhereItWasAndDiscardsTheRecording)
{
    seed();
    const AudioItem beta = library.addRecording(tone(60), QStringLiteral("Long"), std::nullopt, 60, false);
    auto view = makeView();
    view->show();
    view->viewModel().setSelectedID(beta.id);
    AudioPlayback& playback = view->viewModel().playback();
    waitForFinished(playback.load(beta));
    playback.togglePlayback();
    playback.skip(15);
    ASSERT_TRUE(playback.isPlaying());

    // No event loop runs between this signal and the checks after it, so playback has to stop
    // while the signal is being delivered.
    emit VaultEvents::shared().vaultWillLock();
    EXPECT_FALSE(playback.isPlaying());
    ASSERT_TRUE(playback.playbackPosition(beta.id));
    // Playback began at 0 and skipped 15 seconds; the tolerance of half a second leaves room for
    // the sound played in the meantime.
    EXPECT_NEAR(*playback.playbackPosition(beta.id), 15, 0.5);

    recordFromToolbar(*view);
    microphones->deliver(AudioInput::sampleRate);
    // Proves that a file was being written, without which the check for an empty folder after the
    // lock would show nothing.
    ASSERT_FALSE(recordingFiles().isEmpty());
    emit VaultEvents::shared().vaultWillLock();
    EXPECT_FALSE(view->viewModel().isRecording());
    EXPECT_TRUE(recordingFiles().isEmpty());
    // The five are the four recordings that seed() stores in this list plus "Long"; the discarded
    // one would have been a sixth.
    EXPECT_EQ(library.recordings().size(), 5) << "nothing stored";
}

// The model's exportFile must be empty again after a cancel, a success and a failure alike. If it
// stayed set, asking for the same item again would be no change, and the dialog might not open.
TEST_F(AudioViewTest, ExporterWritesTheFileOrSaysWhyAndIsClearedEitherWay)
{
    seed();
    const AudioItem alpha
        = library.addRecording(AudioTestSupport::wav(1), QStringLiteral("Alpha memo"), std::nullopt, 1, false);
    auto view = makeView();
    // Selected by ID, because seed() already holds another item titled "Alpha memo".
    view->viewModel().setSelectedID(alpha.id);

    view->exportAction()->trigger();
    ASSERT_TRUE(view->exporter());
    EXPECT_TRUE(view->exporter()->selectedFiles().value(0).endsWith(QStringLiteral("/Alpha memo.wav")));
    view->exporter()->reject();
    // The dialog goes away through the event loop, so the exporter is checked only after pending
    // events have run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->viewModel().exportFile());
    EXPECT_FALSE(view->exporter());

    view->exportAction()->trigger();
    ASSERT_TRUE(view->exporter()) << "the same item again opens the exporter again";
    const QString target = files.filePath(QStringLiteral("Alpha memo.wav"));
    // Calls the writing step directly with a path, in place of choosing one in the dialog. The
    // dialog is therefore still open afterwards and is rejected below.
    EXPECT_TRUE(view->writeExport(target));
    EXPECT_EQ(readFile(target), AudioTestSupport::wav(1));
    EXPECT_FALSE(view->viewModel().exportFile());
    view->exporter()->reject();

    view->exportAction()->trigger();
    // The parent folders do not exist, so the file cannot be created. The failure has to show up
    // as a false result and as a message on the screen.
    EXPECT_FALSE(view->writeExport(files.filePath(QStringLiteral("missing/folder/x.wav"))));
    EXPECT_TRUE(view->viewModel().errorMessage());
    EXPECT_FALSE(view->viewModel().exportFile());
}

// The menu depends on where the row is: a normal row can be renamed, exported, moved and trashed,
// a deleted one only restored or deleted for good. The caller owns the menu that rowMenu()
// returns, hence the unique_ptr.
TEST_F(AudioViewTest, RowMenusAndTheEditSheet)
{
    seed();
    auto view = makeView();
    const AudioItem beta = byTitle(QStringLiteral("Beta"));
    std::unique_ptr<QMenu> menu(view->rowMenu(beta, view.get()));
    EXPECT_EQ(menuTexts(menu.get()),
              QStringList({ "Rename…", "Export…", "Move to Group", "-", "Move to Recently Deleted" }));
    QMenu* groupsMenu = menu->findChild<QMenu*>(QStringLiteral("moveToGroupMenu"));
    ASSERT_TRUE(groupsMenu);
    EXPECT_EQ(menuTexts(groupsMenu), QStringList({ "Other", "G0", "G1" }));
    // The first entry, "Other", stands for no group, so choosing it clears groupID. The section
    // then counts 5 where it had 4.
    groupsMenu->actions().first()->trigger();
    EXPECT_EQ(byTitle(QStringLiteral("Beta")).groupID, std::nullopt);
    EXPECT_TRUE(rows(*view).mid(rows(*view).indexOf(QStringLiteral("[Other 5]"))).contains(QStringLiteral("Beta")));

    // The menu was built before Beta changed its group, and Rename still reaches the right item,
    // as the comparison of IDs below confirms.
    menu->actions().first()->trigger();
    ASSERT_TRUE(view->editSheet());
    view->editSheet()->findChild<QLineEdit*>()->setText(QStringLiteral("Beta renamed"));
    view->editSheet()->save();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->editSheet());
    EXPECT_FALSE(view->viewModel().editingItem());
    EXPECT_EQ(byTitle(QStringLiteral("Beta renamed")).id, beta.id);

    auto trash = makeView(trashRow);
    std::unique_ptr<QMenu> trashMenu(trash->rowMenu(byTitle(QStringLiteral("DR")), trash.get()));
    EXPECT_EQ(menuTexts(trashMenu.get()), QStringList({ "Restore", "Delete Permanently" }));
    trashMenu->actions().first()->trigger();
    EXPECT_FALSE(byTitle(QStringLiteral("DR")).deletedAt);
}

// A name holds 1,000 characters, as a note's title: a paste that would make one longer is refused
// whole, in the edit sheet and on the recording card alike, and the screen says why.
TEST_F(AudioViewTest, ANamePastedTooLongIsRefusedWholeWithTheMessage)
{
    seed();
    auto view = makeView();
    view->show();
    AudioViewModel& model = view->viewModel();
    // The expected message is taken from PasteLimit itself, so a change of its wording does not
    // break this test, while a change of the limit does.
    const QString refusal = PasteLimit::refusal(1'000);
    const auto pasteInto = [](QLineEdit* field, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        // Puts the cursor at the end without selecting, so the paste adds to the name. With the
        // text selected it would replace it, and the lengths below would no longer add up.
        field->end(false);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };
    // Checks the message, closes the alert if there is one, and clears the model's error. Without
    // the clearing, the later check that a fitting paste raises no error would see the old
    // message.
    const auto dismissAlert = [&] {
        EXPECT_EQ(model.errorMessage(), refusal);
        if (auto* alert = view->findChild<QMessageBox*>())
            alert->done(0);
        model.setErrorMessage(std::nullopt);
    };

    std::unique_ptr<QMenu> menu(view->rowMenu(byTitle(QStringLiteral("Beta")), view.get()));
    menu->actions().first()->trigger();
    ASSERT_TRUE(view->editSheet());
    QLineEdit* title = view->editSheet()->findChild<QLineEdit*>();
    // 1 << 20 is 1,048,576 characters, far over the limit. None of them may be taken, so the field
    // still reads "Beta" and is not filled up to 1,000.
    pasteInto(title, QString(1 << 20, u'x'));
    EXPECT_EQ(title->text(), QStringLiteral("Beta"));
    dismissAlert();
    // What fits is taken.
    pasteInto(title, QString(1'000 - 4, u'y'));
    // "Beta" has 4 characters and the paste 996, so the name reaches exactly 1,000: the limit
    // itself is still allowed.
    EXPECT_EQ(title->text().size(), 1'000);
    EXPECT_FALSE(model.errorMessage());
    view->editSheet()->save();
    QCoreApplication::processEvents();
    EXPECT_EQ(byTitle(QStringLiteral("Beta") + QString(996, u'y')).title.size(), 1'000);

    recordFromToolbar(*view);
    ASSERT_TRUE(view->recordingCard());
    QLineEdit* name = view->recordingCard()->findChild<QLineEdit*>(QStringLiteral("title"));
    const QString before = model.recordingTitle();
    pasteInto(name, QString(1 << 20, u'x'));
    EXPECT_EQ(name->text(), before);
    // The field and the model's title are compared separately, since a refused paste must not
    // reach the model even if the field shows the old name.
    EXPECT_EQ(model.recordingTitle(), before);
    dismissAlert();
    // Ends the running recording without saving, so none is left when the view is destroyed.
    model.cancelRecording();
}

// Names of any length keep a menu of groups within the screen.
TEST_F(AudioViewTest, LongGroupNamesAreCutInTheMenuOfGroups)
{
    seed();
    auto view = makeView();
    // Two lengths are used, one at the limit for names and one a hundred times longer, since
    // createGroup() is called directly and not through a field.
    for (const qsizetype length : { 1'000, 100'000 })
        library.createGroup(QString(length, u'g'));
    std::unique_ptr<QMenu> menu(view->rowMenu(byTitle(QStringLiteral("Beta")), view.get()));
    QMenu* groupsMenu = menu->findChild<QMenu*>(QStringLiteral("moveToGroupMenu"));
    ASSERT_TRUE(groupsMenu);
    // The menu's wanted width is held against the view's 900 pixels; uncut, a name of 1,000
    // letters would be far wider.
    EXPECT_LE(groupsMenu->sizeHint().width(), view->width());
    EXPECT_TRUE(menuTexts(groupsMenu).last().endsWith(QChar(0x2026)));
    // The entry still moves the item into the group of that name.
    groupsMenu->actions().last()->trigger();
    EXPECT_EQ(byTitle(QStringLiteral("Beta")).groupID, library.groups().last().id);
}

// The menu is filled again at each aboutToShow, so a device unplugged in between disappears the
// next time it opens.
TEST_F(AudioViewTest, TheMicrophoneMenuAsksForTheDevicesEachTimeAndStoresTheChoice)
{
    auto view = makeView();
    const auto entries = [&] {
        // Emitting the signal refills the menu without opening it, which would need a user to
        // close it again. Actions fetched before this call should not be used after it.
        emit view->recordMenu()->aboutToShow();
        return menuTexts(view->recordMenu());
    };
    EXPECT_EQ(entries(), QStringList({ "Microphone", "System Default", "Built-in Microphone", "USB Microphone" }));
    microphones->devices.removeLast();
    const QStringList shown = entries();
    EXPECT_EQ(shown, QStringList({ "Microphone", "System Default", "Built-in Microphone" }));
    // Index 0 is the "Microphone" title and 1 the system default, so 2 is the built-in device. The
    // choice must reach both the model and the stored settings.
    view->recordMenu()->actions().at(2)->trigger();
    EXPECT_EQ(view->viewModel().microphoneID(), QStringLiteral("built-in"));
    EXPECT_EQ(settings->value(AudioViewModel::microphoneKey).toString(), QStringLiteral("built-in"));
    // The check mark is set when the menu is filled, so the menu has to be filled once more before
    // it is read.
    entries();
    EXPECT_TRUE(view->recordMenu()->actions().at(2)->isChecked());
}

// A recording takes the player away from the item shown. After a cancel the screen must load that
// item again by itself, so that it can be played without being selected anew.
TEST_F(AudioViewTest, TheItemShownGetsThePlayerBackAfterACancelledRecording)
{
    const AudioItem shown = library.addRecording(tone(30), QStringLiteral("Shown"), std::nullopt, 30, false);
    auto view = makeView();
    view->show();
    view->viewModel().setSelectedID(shown.id);
    AudioPlayback& playback = view->viewModel().playback();
    // The test never calls load(): selecting the item in a visible view is enough, and the wait
    // ends when the player reports that item's ID.
    waitUntil(&playback, &AudioPlayback::playbackDurationChanged, [&] { return playback.loadedID() == shown.id; });

    recordFromToolbar(*view);
    emit view->recordingCard()->cancelRequested();
    EXPECT_FALSE(view->viewModel().isRecording());
    waitUntil(&playback, &AudioPlayback::playbackDurationChanged, [&] { return playback.loadedID() == shown.id; });
    playback.togglePlayback();
    EXPECT_TRUE(playback.isPlaying());
}

// The view exists before the list is written, so the new row can only come from the library
// telling it about the reload, not from a fresh view reading the file.
TEST_F(AudioViewTest, ListsWrittenFromOutsideShowOnceTheLibraryReadsThemAgain)
{
    auto view = makeView(otherRow);
    EXPECT_TRUE(rows(*view).isEmpty());
    // A restore writes the lists and has the library read them again.
    saveEncryptedJSONList(QList<AudioItem> { item(QStringLiteral("Restored")) }, AudioLibrary::recordingsFile);
    library.reload();
    EXPECT_EQ(rows(*view), QStringList({ "Restored" }));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("1 recording · 0 min"));
}

namespace {

// The audio screen, with this test's fake microphone and player, in the application's window.
class AudioWindowTest : public AudioViewTest
{
protected:
    // The screen is registered after the window is made and before it is unlocked, so the factory
    // is in place when the audio section is opened. It captures this fixture, whose fakes the
    // view's model uses. The parent widget owns the view it creates.
    void SetUp() override
    {
        AudioViewTest::SetUp();
        appWindow = std::make_unique<AppWindow>(layers, *app, *services, context, SymmetricKey::random());
        ScreenRegistry::add(VaultSection::audio,
                            [this](const ScreenEnvironment& environment, const SidebarSelection& selection,
                                   QWidget* parent) -> SectionScreen {
                                auto* view = new AudioView(environment, selection, makeModel(), parent);
                                return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
                            });
    }

    // The colour scheme and the registry are shared by the whole process, so both are put back for
    // later tests. The window goes first, while the app model and services it refers to still
    // exist; then the regular factories replace the one that captures this fixture.
    void TearDown() override
    {
        Appearance::shared().setColorSchemeOverride(std::nullopt);
        appWindow.reset();
        registerFeatureScreens();
        AudioViewTest::TearDown();
    }

    std::unique_ptr<AppWindow> appWindow;
};

// Straight-line distance in RGB without alpha: 0 for equal colours and about 442 between black and
// white, so the limit of 40 used below allows only a slight difference of shade.
double distance(const QColor& a, const QColor& b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

// Pixels of `area` drawn in the record colour, full or a little lighter as arrows are drawn: red
// well above green and blue, which neither the backgrounds nor the text colours are.
int redPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    // The bounds are inclusive, because QRect's right() and bottom() name the last column and row
    // inside the rectangle.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // For example (200, 100, 90) gives 200 - 100 = 100 and counts, while a grey gives 0
            // and does not.
            count += pixel.red() - std::max(pixel.green(), pixel.blue()) > 40 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Inspects the button in eight states: idle or recording, light or dark, hovered or not. Recording
// comes second in the outer loop and then stays on, so it is started just once.
TEST_F(AudioWindowTest, TheRecordButtonsArrowIsPartOfItInTheRecordColourApartFromTheSearch)
{
    MainWindowView* main = appWindow->unlock();
    ASSERT_TRUE(main);
    app->setSelection(allAudio);
    QCoreApplication::processEvents();
    auto* view = qobject_cast<AudioView*>(main->detail());
    ASSERT_TRUE(view);
    auto* button = qobject_cast<QToolButton*>(main->toolBar()->widgetForAction(view->recordAction()));
    auto* search = main->toolBar()->findChild<QLineEdit*>(QStringLiteral("audioSearch"));
    ASSERT_TRUE(button && search);
    // right() is the last column of the button, so the subtraction of 1 leaves the free columns
    // between the two: with right at 99 and left at 103 there are 3.
    EXPECT_GE(search->geometry().left() - button->geometry().right() - 1, 3) << "touches the search field";

    for (const bool recording : { false, true }) {
        if (recording)
            recordFromToolbar(*view);
        for (const ColorScheme scheme : { ColorScheme::light, ColorScheme::dark }) {
            Appearance::shared().setColorSchemeOverride(scheme);
            for (const bool hovered : { false, true }) {
                SCOPED_TRACE(testing::Message()
                             << (recording ? "recording" : "idle") << ", "
                             << (scheme == ColorScheme::dark ? "dark" : "light") << (hovered ? ", hovered" : ""));
                // The label's change has settled the toolbar's layout.
                QCoreApplication::processEvents();
                // The right end of the button, where its arrow is.
                const QRect arrow(button->width() - 14, 0, 14, button->height());
                // When not hovered, the pointer is moved 40 pixels left of the button, since it
                // may still rest on the button from the previous round.
                QTest::mouseMove(button, hovered ? arrow.center() : QPoint(-40, button->height() / 2));
                QCoreApplication::processEvents();
                ASSERT_EQ(button->underMouse(), hovered);
                // The arrow's rectangle was computed before the mouse moved. If hovering changed
                // the button's width, that rectangle would no longer lie at its right end.
                ASSERT_EQ(button->width() - 14, arrow.left());

                // Grabbing the window, not the button alone, includes what the toolbar paints
                // behind it. The image starts at the button's corner, so the rectangles in button
                // coordinates fit it.
                const QImage image = main->grab(QRect(button->mapTo(main, QPoint(0, 0)), button->size())).toImage();
                EXPECT_GE(redPixels(image, arrow), 4) << "the arrow is not drawn in the record colour";
                // The label, right of its symbol, in the record colour too.
                const QRect label(arrow.left() / 2, 0, arrow.left() / 2, button->height());
                // The label's area is the right half of what lies before the arrow: for a button
                // 100 wide the arrow starts at 86 and the label covers 43 to 85.
                EXPECT_GE(redPixels(image, label), 10) << "the label is not drawn in the record colour";
                // Behind the arrow, the button's own background, not a dark block of its own.
                const QColor besideLabel = image.pixelColor(3, button->height() / 2);
                // Sampled near the top right corner, above the arrow itself, so that the
                // background is compared and not the arrow's red.
                const QColor behindArrow = image.pixelColor(arrow.right() - 1, 3);
                EXPECT_LT(distance(besideLabel, behindArrow), 40)
                    << besideLabel.name().toStdString() << " beside the label, " << behindArrow.name().toStdString()
                    << " behind the arrow";
            }
        }
    }
}
