/*
 * Drives the passwords screen through its widgets and view model over a real store, with fake
 * outer layers behind the app services. A change of selection, search or stored logins has to
 * reach the list, titles, detail pane, toolbar, menus and sheets. Some of that happens at once,
 * while list updates may wait for the event loop, so the tests either reload directly, process
 * events or wait for a signal. The later tests shrink the first slice, so that the screen starts
 * with a few logins and reads the rest in the background, and then search, save or lock while that
 * goes on.
 */
#include "features/passwords/PasswordsView.h"

#include "app/layout/ContentUnavailableView.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/TrashHeader.h"
#include "features/passwords/PasswordDetailView.h"
#include "features/passwords/PasswordEditorViewModel.h"
#include "features/passwords/PasswordListModel.h"
#include "support/Completion.h"
#include "support/FakeAppLayers.h"
#include "support/PasswordStore.h"
#include "vault/crypto/AesGcm.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolBar>

namespace {

const QString loginTotpURI = QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME");

class PasswordsViewTest : public PasswordStoreTest
{
protected:
    // The screen gets the fixture's app, services, store context and toolbar. Tests hold the
    // result in a local variable, so it is gone before those members are destroyed.
    std::unique_ptr<PasswordsView> makeView(const SidebarSelection& selection
                                            = SidebarSelection::vault(VaultSection::passwords))
    {
        auto view
            = std::make_unique<PasswordsView>(ScreenEnvironment { *app, *services, context(), &toolBar }, selection);
        view->resize(900, 600);
        return view;
    }

    // Looks up the platform's own key combination for the action, so the tests do not depend on
    // one system's shortcuts. The event is sent directly to the widget, which needs neither focus
    // nor a visible window, and has been handled when the call returns.
    static bool sendKey(QWidget* target, QKeySequence::StandardKey key)
    {
        const QKeyCombination combination = QKeySequence(key)[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QCoreApplication::sendEvent(target, &press);
        return press.isAccepted();
    }

    // Separators become "-", so one comparison checks the grouping of a menu as well as its
    // entries.
    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    // Declared first because the services and the app model are made from it. Members are
    // destroyed in reverse order, so it also outlives both.
    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
};

} // namespace

TEST_F(PasswordsViewTest, TitlesCountsAndEmptyStatesFollowTheSelectionAndSearch)
{
    auto view = makeView();
    ASSERT_TRUE(view->column()->emptyState());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("No Passwords"));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Passwords"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 items"));
    // The screen itself is never shown in this test, so isVisible would be false for all its
    // children. This asks whether the header would show if the screen did.
    EXPECT_FALSE(view->column()->trashHeader()->isVisibleTo(view.get()));

    view->viewModel().setSearchText(QStringLiteral("  "));
    // Reloading here applies the new search now, without waiting for the event loop.
    view->reload();
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("No Results for “  ”"))
        << "a search of spaces still counts";

    view->viewModel().setSearchText(QString());
    add({ QStringLiteral("Mail") });
    add({ .service = QStringLiteral("Old"), .deletedAt = Clock::now() });
    view->reload();
    EXPECT_FALSE(view->column()->emptyState());
    // The deleted login is not counted, and a count of one takes the singular.
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("1 item"));

    view->setSelection(SidebarSelection::trash(VaultSection::passwords));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Recently Deleted"));
    EXPECT_TRUE(view->column()->trashHeader()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->column()->trashHeader()->isEmpty());
    view->setSelection(SidebarSelection::ungrouped(VaultSection::passwords));
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Passwords"));
}

TEST_F(PasswordsViewTest, TheListFollowsSearchLettersAndSavesOnItsOwnWhateverArrivesFirst)
{
    add({ QStringLiteral("Mail") });
    auto view = makeView();
    // Lets pending updates run and then reads the rows without a reload, so the list has to notice
    // each change on its own. Ungrouped logins alone have no section title, so no header row
    // appears among the services.
    const auto listed = [&] {
        QCoreApplication::processEvents();
        QStringList services;
        for (int row = 0; row < view->listModel().rowCount(); ++row)
            services.append(view->listModel().index(row).data().toString());
        return services;
    };
    view->viewModel().setSearchText(QStringLiteral("ma"));
    EXPECT_EQ(listed(), QStringList({ "Mail" }));

    add({ QStringLiteral("Bank") });
    view->viewModel().setSearchText(QStringLiteral("ba"));
    EXPECT_EQ(listed(), QStringList({ "Bank" })) << "a save, then a letter in the same turn";

    view->viewModel().setSearchText(QStringLiteral("ca"));
    add({ QStringLiteral("Cars") });
    EXPECT_EQ(listed(), QStringList({ "Cars" })) << "a letter, then a save";
}

// Rows take the list's width once its scroll bar shows: sized to the width before, they ran under
// the scroll bar, cut off their dates and badges and made the list scroll sideways.
TEST_F(PasswordsViewTest, RowsFitTheListWhenItScrolls)
{
    // Forty rows are more than the list has height for, and the long names and the two-factor code
    // give each row plenty to fit into its width.
    for (int i = 0; i < 40; ++i)
        add({ QStringLiteral("accounts.northwind-harbour-%1.example").arg(i),
              QStringLiteral("cobalt.falcon.%1@mail-juniper.example.org").arg(i), QStringLiteral("secret"), QString(),
              nullptr, i, std::nullopt, loginTotpURI });
    const auto view = makeView();
    // The screen is really shown here, because the scroll bar appears and takes its space only
    // once the list is laid out.
    view->show();
    QCoreApplication::processEvents();
    QListView* list = view->list();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    // A maximum of zero means that there is nothing to scroll to sideways.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    // The viewport is the list without its scroll bar, so equal widths mean that a row ends where
    // the scroll bar begins.
    EXPECT_EQ(list->visualRect(list->model()->index(1, 0)).width(), list->viewport()->width());
}

TEST_F(PasswordsViewTest, EmptyingTheTrashClearsTheSelectionEvenWhenTheSaveFails)
{
    const auto gone = add({ .service = QStringLiteral("Gone"), .deletedAt = Clock::now() });
    auto view = makeView(SidebarSelection::trash(VaultSection::passwords));
    view->viewModel().setSelectedID(gone->id);
    StoreSnapshot::failWritesTo(*container, "PassItem");
    view->emptyTrash();
    EXPECT_FALSE(view->viewModel().selectedID());
    EXPECT_TRUE(view->viewModel().errorMessage());
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->windowTitle(), QStringLiteral("Something Went Wrong"));
    EXPECT_EQ(context().fetch<PassItem>().size(), 1u) << "rolled back";

    // Closing the alert also clears the error message in the view model.
    view->alert()->reject();
    EXPECT_FALSE(view->viewModel().errorMessage());
    StoreSnapshot::allowWritesTo(*container, "PassItem");
    view->emptyTrash();
    EXPECT_TRUE(context().fetch<PassItem>().empty());
    view->reload();
    ASSERT_TRUE(view->column()->emptyState());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("Recently Deleted Is Empty"));
    EXPECT_TRUE(view->column()->trashHeader()->isEmpty());
}

TEST_F(PasswordsViewTest, TheScreensCommandsFollowTheSelectedLogin)
{
    const auto live = add({ QStringLiteral("Mail") });
    const auto withCode = add({ .service = QStringLiteral("Chat"), .totpURI = loginTotpURI });
    const auto unreadableCode = add({ QStringLiteral("Bank") });
    // Sealed with a key that is thrown away, so the login has a stored code that can never be
    // opened. The copy command for codes has to depend on the code opening, not just on its being
    // there.
    unreadableCode->encryptedTOTPURI = encryptData("otpauth://totp/x?secret=AAAA", SymmetricKey::random());
    context().save();
    const auto trashed = add({ .service = QStringLiteral("Old"), .deletedAt = Clock::now() });
    auto view = makeView();

    // The first flag says whether the commands for a live login are offered, the second whether
    // its code can be copied. A trashed login offers no more than no selection does, since both
    // leave only the command for a new one.
    const struct
    {
        const char* name;
        std::shared_ptr<PassItem> item;
        bool live;
        bool code;
    } cases[] = {
        { "nothing", nullptr, false, false },
        { "live", live, true, false },
        { "with a code", withCode, true, true },
        { "unreadable code", unreadableCode, true, false },
        { "in Recently Deleted", trashed, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->viewModel().setSelectedID(c.item ? std::optional(c.item->id) : std::nullopt);
        const VaultActions actions = view->vaultActions(view->selectedItem());
        EXPECT_TRUE(actions.newItem);
        EXPECT_FALSE(actions.importFiles);
        for (const auto* action : { &actions.edit, &actions.moveToTrash, &actions.copyPassword, &actions.copyUsername })
            EXPECT_EQ(bool(*action), c.live);
        EXPECT_EQ(bool(actions.copyCode), c.code);
        EXPECT_FALSE(actions.togglePlayback);
        QStringList toolbar;
        for (QAction* action : view->toolbarActions())
            toolbar.append(action->text());
        EXPECT_EQ(toolbar,
                  c.live ? QStringList({ "Edit", "Copy Password", "New Password" }) : QStringList({ "New Password" }));
    }

    // The selection is still the trashed login from the last case. The menu has to follow the
    // login it is made for, not the selected one.
    std::unique_ptr<QMenu> menu(view->rowMenu(withCode, nullptr));
    EXPECT_EQ(menuTexts(menu.get()),
              QStringList({ "Copy Password", "Copy Username", "Copy Two-Factor Code", "-", "Edit…", "Move to Group",
                            "-", "Move to Recently Deleted" }));
    menu.reset(view->rowMenu(trashed, nullptr));
    EXPECT_EQ(menuTexts(menu.get()), QStringList({ "Restore", "Delete Permanently" }));
}

TEST_F(PasswordsViewTest, CopyAndDeleteKeysOnTheList)
{
    const auto live = add({ .service = QStringLiteral("Mail"), .password = QStringLiteral("hunter2") });
    const auto trashed
        = add({ .service = QStringLiteral("Old"), .password = QStringLiteral("old pw"), .deletedAt = Clock::now() });
    const auto broken = add({ QStringLiteral("Broken") });
    // This password is sealed with a key nobody keeps, for the copy that has to fail below.
    broken->encryptedPassword = encryptData("lost", SymmetricKey::random());
    context().save();
    auto view = makeView();

    // Copy goes through the clipboard service, with its label, for a login in Recently Deleted too.
    view->viewModel().setSelectedID(trashed->id);
    EXPECT_TRUE(sendKey(view->list(), QKeySequence::Copy));
    EXPECT_EQ(layers.pasteboard.contents, QStringLiteral("old pw"));
    ASSERT_FALSE(services->clipboard().recentCopies().isEmpty());
    EXPECT_EQ(services->clipboard().recentCopies().front().label, QStringLiteral("Old · Password"));
    ASSERT_TRUE(services->toasts().current());
    EXPECT_TRUE(services->toasts().current()->message.startsWith(QStringLiteral("Password copied")));

    // A password that does not open is not reported as copied.
    view->viewModel().setSelectedID(broken->id);
    sendKey(view->list(), QKeySequence::Copy);
    // The failed copy must leave the clipboard as it was, so the password copied before is still
    // there.
    EXPECT_EQ(layers.pasteboard.contents, QStringLiteral("old pw"));
    EXPECT_EQ(services->toasts().current()->message,
              QStringLiteral("Password could not be opened. Nothing was copied."));

    // Delete moves a live login to Recently Deleted and leaves one that is already there.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    view->viewModel().setSelectedID(trashed->id);
    QCoreApplication::sendEvent(view->list(), &del);
    // All three logins are still stored: the key does not delete permanently what is already in
    // Recently Deleted.
    EXPECT_EQ(context().fetch<PassItem>().size(), 3u);
    view->viewModel().setSelectedID(live->id);
    QCoreApplication::sendEvent(view->list(), &del);
    EXPECT_TRUE(live->deletedAt);
    EXPECT_FALSE(view->viewModel().selectedID());
}

TEST_F(PasswordsViewTest, DraggingReordersWithinOneSectionOnlyAndNeverInTrashOrSearch)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto a = add({ .service = QStringLiteral("A"), .group = work, .order = 4 });
    const auto b = add({ .service = QStringLiteral("B"), .group = work, .order = 3 });
    const auto c = add({ .service = QStringLiteral("C"), .group = work, .order = 2 });
    const auto loose = add({ .service = QStringLiteral("Loose"), .order = 1 });
    auto view = makeView();
    PasswordListModel& model = view->listModel();
    // Rows: Work header, A, B, C, Other header, Loose.
    ASSERT_EQ(model.rowCount(), 6);
    // Starts a drag of one row and drops it before the row given by the second number. The drop is
    // carried out even when the list says it is not allowed, so dropping has to refuse by itself
    // as well. The answer to the first question is returned.
    const auto drag = [&](int from, int to) {
        std::unique_ptr<QMimeData> data(model.mimeData({ model.index(from) }));
        const bool allowed = model.canDropMimeData(data.get(), Qt::MoveAction, to, 0, {});
        model.dropMimeData(data.get(), Qt::MoveAction, to, 0, {});
        view->reload();
        return allowed;
    };
    // Row 0 is the group's header, so dropping at 1 puts the login first in its section.
    EXPECT_TRUE(drag(3, 1)) << "C to the top of Work";
    QStringList order;
    for (int row = 0; row < model.rowCount(); ++row)
        order.append(model.index(row).data().toString());
    EXPECT_EQ(order, QStringList({ "Work", "C", "A", "B", "Other", "Loose" }));
    EXPECT_FALSE(drag(5, 1)) << "into another section";
    // The first drag numbered the whole list C, A, B, Loose from 3 down to 0. The refused drop
    // must leave the last one at that 0.
    EXPECT_EQ(loose->order, 0);

    // A single space filters nothing out, yet it counts as a search, and that is enough to turn
    // reordering off.
    view->viewModel().setSearchText(QStringLiteral(" "));
    view->reload();
    EXPECT_FALSE(drag(3, 1));
    // Calling this directly goes round the list model's own check. Had it worked, A would be above
    // C; instead C keeps 3 and A keeps 2 from the first drag.
    view->reorder({ a, b, c });
    EXPECT_GT(c->order, a->order) << "nothing reordered while searching";
}

TEST_F(PasswordsViewTest, MovingToAGroupThatCannotBeSavedIsUndoneAndReported)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto item = add({ QStringLiteral("Mail") });
    auto view = makeView();
    std::unique_ptr<QMenu> menu(view->rowMenu(item, nullptr));
    QMenu* groups = nullptr;
    // Only the entry for moving to a group has a submenu, so it is found without relying on its
    // position.
    for (QAction* action : menu->actions()) {
        if (action->menu())
            groups = action->menu();
    }
    ASSERT_TRUE(groups);
    // "Other" comes first and stands for no group, which makes index 1 below the group Work.
    EXPECT_EQ(menuTexts(groups), QStringList({ "Other", "Work" }));

    StoreSnapshot::failWritesTo(*container, "PassItem");
    groups->actions().at(1)->trigger();
    EXPECT_FALSE(item->group);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(view->viewModel().errorMessage());
    StoreSnapshot::allowWritesTo(*container, "PassItem");
    view->viewModel().setErrorMessage(std::nullopt);
    // The same menu entry is used again, so the failed attempt must not have left the login or the
    // menu unusable.
    groups->actions().at(1)->trigger();
    EXPECT_EQ(item->group, work);
    EXPECT_FALSE(view->viewModel().errorMessage());
}

TEST_F(PasswordsViewTest, NewPasswordOpensTheEditorSheetAndClosingItLetsTheEditorGo)
{
    auto view = makeView();
    view->show();
    for (QAction* action : view->toolbarActions()) {
        if (action->text() == u"New Password")
            action->trigger();
    }
    ASSERT_TRUE(view->viewModel().editorItem());
    ASSERT_TRUE(view->editorSheet());
    EXPECT_TRUE(view->editorSheet()->isVisible());
    // Dismissing the sheet has to clear the editor in the view model too, not just hide the
    // window.
    view->editorSheet()->reject();
    EXPECT_FALSE(view->viewModel().editorItem());
    EXPECT_FALSE(view->editorSheet());
}

TEST_F(PasswordsViewTest, TheDetailShowsTheSelectedLoginEvenWhenTheSearchHidesIt)
{
    const auto mail = add({ QStringLiteral("Mail") });
    auto view = makeView();
    // With nothing selected the detail pane is the placeholder view.
    EXPECT_EQ(view->detail(), view->findChild<NoSelectionView*>());
    view->viewModel().setSelectedID(mail->id);
    auto* detail = qobject_cast<PasswordDetailView*>(view->detail());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->item(), mail);

    view->viewModel().setSearchText(QStringLiteral("nothing like it"));
    view->reload();
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 items"));
    // Comparing pointers shows that the reload kept the same detail widget and did not build a new
    // one for the same login.
    EXPECT_EQ(view->detail(), detail) << "still selected, still shown";

    view->viewModel().setSelectedID(QUuid::createUuid());
    EXPECT_FALSE(qobject_cast<PasswordDetailView*>(view->detail())) << "an id no login has shows no detail";
}

TEST_F(PasswordsViewTest, TheWindowCanGoWhileTheScreenIsShownWithItsSheetOpen)
{
    // Locking deletes the main window without hiding it first: its toolbar, holding the screen's
    // search field, goes before the screen.
    auto window = std::make_unique<QWidget>();
    // Created before the screen, because Qt deletes children in the order in which they were
    // added. That produces the order of destruction described above.
    auto* bar = new QToolBar(window.get());
    auto* view = new PasswordsView(ScreenEnvironment { *app, *services, context(), bar },
                                   SidebarSelection::vault(VaultSection::passwords), window.get());
    window->show();
    QCoreApplication::processEvents();
    // The search field must really have moved into the toolbar; otherwise the toolbar's deletion
    // would not take it away from the screen.
    ASSERT_EQ(view->searchField()->parentWidget(), bar);
    view->viewModel().openNewEditor();
    ASSERT_TRUE(view->editorSheet());
    window.reset();
    // Getting this far is the result: the window, the screen and its open sheet were destroyed
    // without a crash.
    SUCCEED();
}

namespace {

// The screens of this test read their first slices this small, so that a few logins load in slices.
class SlicedPasswordsViewTest : public PasswordsViewTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, as adding the group and the logins needs the store it
        // prepares.
        PasswordsViewTest::SetUp();
        // The size is a static setting shared by all screens, so it is set before any is made and
        // put back to 1500 after each test.
        PasswordsView::setFirstSliceSize(4);
        work = addGroup(QStringLiteral("Work"), 0);
        // Newest last; every third in the group, two in "Recently Deleted".
        for (int i = 0; i < 30; ++i) {
            // Ten logins are in the group, and logins 5 and 18 are deleted, which leaves 28 live
            // ones. Each login's number is also its order and its index in the vector.
            logins.push_back(add({ .service = QStringLiteral("Login %1").arg(i),
                                   .group = i % 3 == 0 ? work : nullptr,
                                   .order = i,
                                   .deletedAt = i % 13 == 5 ? std::optional(Clock::now()) : std::nullopt }));
        }
    }
    void TearDown() override
    {
        PasswordsView::setFirstSliceSize(1500);
        PasswordsViewTest::TearDown();
    }

    // Each row as the list shows it: a header's title, a login's service.
    static QStringList rows(const PasswordListModel& model)
    {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.index(row).data().toString());
        return texts;
    }

    // The rows a screen shows that reads everything at once, for `search`.
    QStringList rowsOfAFullRead(const QString& search)
    {
        // Uses a view model of its own, so working out the expected rows does not touch the
        // search, selection or cached texts of the screen under test.
        PasswordsViewModel model;
        model.setSearchText(search);
        PasswordListModel list(model);
        list.setSections(model.sections(context().fetch<PassItem>(), context().fetch<PassGroup>(),
                                        SidebarSelection::vault(VaultSection::passwords)));
        return rows(list);
    }

    std::shared_ptr<PassGroup> work;
    std::vector<std::shared_ptr<PassItem>> logins;
};

} // namespace

TEST_F(SlicedPasswordsViewTest, TheNewestLoginsShowFirstAndWhatTheUserDidMeanwhileHoldsOnceAllAreListed)
{
    auto view = makeView();
    ASSERT_TRUE(view->isLoading());
    // The slice holds logins 26 to 29. Only 27 is divisible by three, so it stands under Work and
    // the others under Other, highest order first.
    EXPECT_EQ(rows(view->listModel()), QStringList({ "Work", "Login 27", "Other", "Login 29", "Login 28", "Login 26" }))
        << "the newest four, in their sections";

    // Chosen while loading: one already listed, then one not read yet.
    view->viewModel().setSelectedID(logins[28]->id);
    EXPECT_EQ(view->list()->currentIndex().row(), 4);
    // Login 1 is far outside the first slice, so the selection names a login that has no row yet.
    // It has to hold until the login is read.
    view->viewModel().setSelectedID(logins[1]->id);
    view->viewModel().setSearchText(QStringLiteral("login 1"));
    // The signal is declared in the base class, so the pointer is cast to match it. The condition,
    // not the signal alone, says when loading is over.
    waitUntil(static_cast<ListScreen*>(view.get()), &ListScreen::loaded, [&] { return !view->isLoading(); });

    EXPECT_EQ(rows(view->listModel()), rowsOfAFullRead(QStringLiteral("login 1")));
    // Login 1 and logins 10 to 19 match, which is eleven, and login 18 is deleted.
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("10 items"));
    auto* detail = qobject_cast<PasswordDetailView*>(view->detail());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->item(), logins[1]);
    EXPECT_EQ(view->list()->currentIndex().data(PasswordListModel::itemIDRole).toUuid(), logins[1]->id);

    view->viewModel().setSearchText(QString());
    QCoreApplication::processEvents();
    // With everything read, clearing the search takes one round of events and no second load.
    EXPECT_EQ(rows(view->listModel()), rowsOfAFullRead(QString()));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("28 items"));
}

TEST_F(SlicedPasswordsViewTest, EveryLoginIsListedInItsPlaceWhateverOrderTheRowsHave)
{
    // Orders against the rows, some equal: the first slice's logins belong among the others.
    for (std::size_t i = 0; i < logins.size(); ++i)
        logins[i]->order = static_cast<qint64>(i * 7 % 11);
    // Logins 26 to 29, the first slice, now have the orders 6, 2, 9 and 5, while logins 3, 14 and
    // 25 have 10. What is read later must therefore also go above and between the rows already
    // listed.
    context().save();
    auto view = makeView();
    ASSERT_TRUE(view->isLoading());
    waitUntil(static_cast<ListScreen*>(view.get()), &ListScreen::loaded, [&] { return !view->isLoading(); });
    EXPECT_EQ(rows(view->listModel()), rowsOfAFullRead(QString()));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("28 items"));
}

TEST_F(SlicedPasswordsViewTest, ASaveWhileLoadingEndsWithEveryLoginListed)
{
    auto view = makeView();
    ASSERT_TRUE(view->isLoading());
    add({ QStringLiteral("Added") });
    QCoreApplication::processEvents();
    // One round of events is enough: the save ends the loading in slices, and the full list is
    // there at once.
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(rows(view->listModel()), rowsOfAFullRead(QString()));
}

TEST_F(SlicedPasswordsViewTest, ALockWhileLoadingDropsWhatWasReadAndReadsNoMore)
{
    auto view = makeView();
    ASSERT_TRUE(view->isLoading());
    bool loaded = false;
    // Records whether the screen ever reports a finished load, which it must not do after the
    // lock.
    QObject::connect(view.get(), &ListScreen::loaded, [&] { loaded = true; });
    // The key is left in place here, so an empty list comes from the event itself and not from
    // texts that fail to open.
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_FALSE(view->isLoading());
    EXPECT_EQ(view->listModel().rowCount(), 0);
    EXPECT_EQ(view->selectedItem(), nullptr);
    // Several rounds give any read still queued from before the lock the chance to run and,
    // wrongly, fill the list again.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(view->listModel().rowCount(), 0);
    EXPECT_FALSE(loaded);
}

// Enough logins that their search texts are opened on workers once all are read: a search typed
// meanwhile, and one after a lock, list exactly the matches, and a lock leaves no text behind.
TEST_F(SlicedPasswordsViewTest, ASearchWhileItsTextsAreOpenedOrAfterALockListsExactlyTheMatches)
{
    for (int i = 0; i < 400; ++i) {
        // The orders start at 100, above the fixture's 0 to 29. A quarter of the logins go into
        // the group, and every seventeenth is deleted, starting with number 3, so matches are
        // spread over both sections and the trash.
        context().insert(std::make_shared<PassItem>(
            encryptString(QStringLiteral("Service %1").arg(i)), encryptString(QString()),
            encryptString(QStringLiteral("user%1@example.org").arg(i)), encryptString(QStringLiteral("pw")),
            encryptString(QString()), std::nullopt, i % 4 == 0 ? work : nullptr, Clock::now(),
            i % 17 == 3 ? std::optional(Clock::now()) : std::nullopt, 100 + i));
    }
    context().save();
    auto view = makeView();
    SearchWarmUp& warmUp = view->viewModel().searchWarmUp();
    // Waits until the workers are done and then processes events once, because the list is rebuilt
    // only after that signal.
    const auto warmedUp = [&] {
        waitUntil(&warmUp, &SearchWarmUp::finished, [&] { return !warmUp.isRunning(); });
        // The rebuild that waited for the texts.
        QCoreApplication::processEvents();
    };

    ASSERT_TRUE(view->isLoading());
    view->viewModel().setSearchText(QStringLiteral("service 1"));
    waitUntil(static_cast<ListScreen*>(view.get()), &ListScreen::loaded, [&] { return !view->isLoading(); });
    // All logins are listed by now, but their search texts are still being opened. The next query
    // therefore arrives in the middle of that work.
    ASSERT_TRUE(warmUp.isRunning());
    view->viewModel().setSearchText(QStringLiteral("service 12"));
    QCoreApplication::processEvents();
    warmedUp();
    EXPECT_EQ(rows(view->listModel()), rowsOfAFullRead(QStringLiteral("service 12")));

    // The key is cleared before the event, so a worker that is still busy finds no key from here
    // on.
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_EQ(view->viewModel().textCache().count(), 0);
    EXPECT_FALSE(warmUp.isRunning());

    // Unlocked, read again, and locked while the texts are being opened.
    currentVaultKey.store(key);
    view->reload();
    ASSERT_TRUE(warmUp.isRunning());
    // This query matches all 400 logins added above, so every text opened too late would matter to
    // it.
    view->viewModel().setSearchText(QStringLiteral("@example.org"));
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    // Waiting for the pool lets the workers finish what they had begun, and the rounds of events
    // then deliver anything they sent back. Checking the cache earlier could miss texts that
    // arrive after the lock.
    QThreadPool::globalInstance()->waitForDone();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(view->viewModel().textCache().count(), 0) << "opened before the lock, kept after it";

    currentVaultKey.store(key);
    // Set before the reload, so that the logins are read again with this search already in force.
    view->viewModel().setSearchText(QStringLiteral("user3"));
    view->reload();
    warmedUp();
    EXPECT_EQ(rows(view->listModel()), rowsOfAFullRead(QStringLiteral("user3")));
    // Of the users 3, 30 to 39 and 300 to 399, which are 111, eight are deleted, so at least 103
    // remain. The bound guards against two empty lists agreeing with each other.
    EXPECT_GT(view->listModel().itemCount(), 90);
}
