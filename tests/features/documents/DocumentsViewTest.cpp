#include "features/documents/DocumentsView.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/TrashHeader.h"
#include "features/documents/DocumentDetailView.h"
#include "features/documents/DocumentEditorSheet.h"
#include "features/documents/DocumentListModel.h"
#include "features/documents/DocumentPageThumbnails.h"
#include "features/documents/DocumentRowDelegate.h"
#include "support/DocumentStore.h"
#include "support/FakeAppLayers.h"
#include "support/TestFiles.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QToolBar>

namespace {

const SidebarSelection documentsRow = SidebarSelection::vault(VaultSection::documents);
const SidebarSelection trashRow = SidebarSelection::trash(VaultSection::documents);
const SidebarSelection otherRow = SidebarSelection::ungrouped(VaultSection::documents);

SidebarSelection inGroup(const std::shared_ptr<DocumentGroup>& group)
{
    return SidebarSelection::group(VaultSection::documents, UuidText::format(group->id));
}

class DocumentsViewTest : public DocumentStoreTest
{
protected:
    void SetUp() override
    {
        DocumentStoreTest::SetUp();
        NotificationCenter::setCurrent(&center);
    }
    void TearDown() override
    {
        NotificationCenter::setCurrent(nullptr);
        DocumentStoreTest::TearDown();
    }

    std::unique_ptr<DocumentsView> makeView(const SidebarSelection& selection = documentsRow)
    {
        auto view
            = std::make_unique<DocumentsView>(ScreenEnvironment { *app, *services, context(), &toolBar }, selection);
        view->resize(900, 600);
        return view;
    }

    // The list's rows as shown: headers as "[title count]", documents by their titles.
    static QStringList rows(DocumentsView& view)
    {
        QCoreApplication::processEvents();
        const DocumentListModel& model = view.listModel();
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            texts.append(index.data(DocumentListModel::isHeaderRole).toBool() ? QStringLiteral("[%1 %2]").arg(
                             index.data().toString(), index.data(DocumentListModel::countRole).toString())
                                                                              : index.data().toString());
        }
        return texts;
    }

    static QStringList menuTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    static QMenu* submenu(QMenu* menu)
    {
        for (QAction* action : menu->actions()) {
            if (action->menu())
                return action->menu();
        }
        return nullptr;
    }

    static QStringList toolbarTexts(DocumentsView& view)
    {
        QStringList texts;
        for (QAction* action : view.toolbarActions())
            texts.append(action->text());
        return texts;
    }

    FakeAppLayers layers;
    std::unique_ptr<AppServices> services = layers.makeServices();
    std::unique_ptr<AppModel> app = layers.makeAppModel();
    QToolBar toolBar;
};

} // namespace

TEST_F(DocumentsViewTest, FoldedSectionsAndTheSelectionStayWhileTheSidebarMoves)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    add({ .name = QStringLiteral("Badge"), .group = work, .order = 0 });
    const auto pass = add({ .name = QStringLiteral("Pass"), .order = 1 });
    auto view = makeView();
    EXPECT_EQ(rows(*view), QStringList({ "[Work 1]", "Badge", "[Other 1]", "Pass" }));

    view->viewModel().setSelectedID(pass->id);
    // The user folds "Other" with a click on its header.
    QListView* list = view->list();
    view->show();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_EQ(rows(*view), QStringList({ "[Work 1]", "Badge", "[Other 1]" }));

    view->setSelection(inGroup(work));
    EXPECT_EQ(rows(*view), QStringList({ "Badge" })) << "a group lists its documents without a header";
    auto* detail = qobject_cast<DocumentDetailView*>(view->detail());
    ASSERT_TRUE(detail) << "the selection is kept though the group does not hold it";
    EXPECT_EQ(detail->item(), pass);
    EXPECT_EQ(toolbarTexts(*view), QStringList({ "Edit", "Export PDF", "New Document" }));

    view->setSelection(documentsRow);
    EXPECT_EQ(rows(*view), QStringList({ "[Work 1]", "Badge", "[Other 1]" })) << "still folded";
    EXPECT_EQ(view->viewModel().selectedID(), pass->id);
}

TEST_F(DocumentsViewTest, TitlesCountsAndEmptyStatesFollowTheSelectionAndSearch)
{
    auto view = makeView();
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Documents"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 documents"));
    ASSERT_TRUE(view->column()->emptyState());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("No Documents"));
    EXPECT_TRUE(view->column()->emptyStateAction()->isVisibleTo(view.get()));
    EXPECT_EQ(view->detail(), view->findChild<NoSelectionView*>());

    add({ .name = QStringLiteral("Soon"), .expiry = QStringLiteral("2030-05-01") });
    add({ .name = QStringLiteral("Later"), .expiry = QStringLiteral("2031-05-01") });
    add({ .name = QStringLiteral("Gone"), .expiry = QStringLiteral("2030-01-01") });
    add({ .name = QStringLiteral("Trashed soon"), .expiry = QStringLiteral("2030-05-01"), .deletedAt = Clock::now() });
    view->reload();
    EXPECT_FALSE(view->column()->emptyState());
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("3 documents · 1 expiring soon"));
    view->viewModel().setSearchText(QStringLiteral("later"));
    EXPECT_EQ(rows(*view), QStringList({ "Later" }));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("1 document · 1 expiring soon"))
        << "the search narrows the list, not the expiring count";

    view->viewModel().setSearchText(QStringLiteral("  "));
    view->setSelection(trashRow);
    EXPECT_EQ(rows(*view), QStringList({ "Trashed soon" })) << "spaces alone find everything";
    view->viewModel().setSearchText(QStringLiteral("nothing"));
    rows(*view);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Recently Deleted"));
    ASSERT_TRUE(view->column()->emptyState());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("No Results for “nothing”"));
    EXPECT_TRUE(view->column()->trashHeader()->isEmpty());
    EXPECT_FALSE(view->column()->emptyStateAction()->isVisibleTo(view.get()));

    view->viewModel().setSearchText(QString());
    rows(*view);
    EXPECT_FALSE(view->column()->trashHeader()->isEmpty());
    for (const auto& item : context().fetch<DocumentItem>()) {
        if (item->deletedAt)
            view->viewModel().deletePermanently(item, context());
    }
    rows(*view);
    ASSERT_TRUE(view->column()->emptyState());
    EXPECT_EQ(view->column()->emptyState()->title(), QStringLiteral("Recently Deleted Is Empty"));
}

TEST_F(DocumentsViewTest, RowMenusOfLiveAndTrashedDocuments)
{
    const auto live = add({ .name = QStringLiteral("Live") });
    const auto trashed = add({ .name = QStringLiteral("Old"), .deletedAt = Clock::now() });
    auto view = makeView();

    std::unique_ptr<QMenu> menu(view->rowMenu(live, nullptr));
    EXPECT_EQ(menuTexts(menu.get()),
              QStringList({ "Edit…", "Export PDF…", "Move to Group", "-", "Move to Recently Deleted" }));
    ASSERT_TRUE(submenu(menu.get()));
    EXPECT_EQ(menuTexts(submenu(menu.get())), QStringList({ "Other" })) << "no groups: Other alone";

    menu.reset(view->rowMenu(trashed, nullptr));
    EXPECT_EQ(menuTexts(menu.get()), QStringList({ "Restore", "Delete Permanently" }));
    const QStringList pages = trashed->pageImageFileNames();
    menu->actions().at(1)->trigger();
    EXPECT_EQ(context().fetch<DocumentItem>().size(), 1u) << "at once, without asking";
    EXPECT_FALSE(QFile::exists(pagePath(pages.first())));

    // The groups in their order, the document's own among them.
    const auto second = addGroup(QStringLiteral("Second"), 2);
    const auto first = addGroup(QStringLiteral("First"), 1);
    live->group = second;
    context().save();
    view->reload();
    menu.reset(view->rowMenu(live, nullptr));
    EXPECT_EQ(menuTexts(submenu(menu.get())), QStringList({ "Other", "First", "Second" }));
    submenu(menu.get())->actions().at(1)->trigger();
    EXPECT_EQ(live->group, first);
    submenu(menu.get())->actions().at(0)->trigger();
    EXPECT_FALSE(live->group);

    menu.reset(view->rowMenu(live, nullptr));
    menu->actions().at(0)->trigger();
    ASSERT_TRUE(view->viewModel().editor());
    EXPECT_EQ(view->viewModel().editor()->item(), live);
    menu->actions().last()->trigger();
    EXPECT_TRUE(live->deletedAt);
}

TEST_F(DocumentsViewTest, RowsShowTheKindsSymbolAndTheExpiryBadge)
{
    // Today is 10 April 2030.
    const struct
    {
        const char* name;
        QString kind;
        QString expiry;
        QString symbol;
        QString badge;
    } cases[] = {
        { "a kind no one knows", "Library Card", "", "globe.europe.africa", "" },
        { "expires today", "ID Card", "2030-04-10", "person.text.rectangle", "0 days" },
        { "tomorrow", "Resident Card", "2030-04-11", "person.crop.rectangle", "1 day" },
        { "in 60 days", "Driving Licence", "2030-06-09", "car.fill", "60 days" },
        { "in 61 days", "Other Document", "2030-06-10", "doc.text", "" },
        { "yesterday", "Passport", "2030-04-09", "globe.europe.africa", "Expired" },
    };
    for (const auto& c : cases)
        add({ .name = QString::fromUtf8(c.name), .expiry = c.expiry, .kind = c.kind });
    auto view = makeView();
    const DocumentListModel& model = view->listModel();
    ASSERT_EQ(model.rowCount(), int(std::size(cases)));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const auto& c = *std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) {
            return index.data().toString() == QString::fromUtf8(c.name);
        });
        SCOPED_TRACE(c.name);
        EXPECT_EQ(index.data(DocumentListModel::symbolRole).toString(), c.symbol);
        EXPECT_EQ(DocumentRowDelegate::badgeText(index.data(DocumentListModel::expiryKindRole).toInt(),
                                                 index.data(DocumentListModel::daysLeftRole).toLongLong()),
                  c.badge);
    }
}

TEST_F(DocumentsViewTest, ARowDragsOutAsItsUpperCaseIdentifier)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto item = add({ .name = QStringLiteral("Badge"), .group = work });
    add({ .name = QStringLiteral("Loose") });
    auto view = makeView();
    const DocumentListModel& model = view->listModel();
    ASSERT_EQ(rows(*view), QStringList({ "[Work 1]", "Badge", "[Other 1]", "Loose" }));

    std::unique_ptr<QMimeData> data(model.mimeData({ model.index(1) }));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), UuidText::format(item->id));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(data->text())
                    .hasMatch());
    EXPECT_EQ(data->formats(), QStringList({ "text/plain" })) << "nothing else of the document";
    EXPECT_FALSE(std::unique_ptr<QMimeData>(model.mimeData({ model.index(0) }))) << "a header drags nothing";
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsDragEnabled);
}

TEST_F(DocumentsViewTest, TheDeleteKeyTrashesOnlyALiveDocument)
{
    const auto live = add({ .name = QStringLiteral("Live") });
    const auto trashed = add({ .name = QStringLiteral("Old"), .deletedAt = Clock::now() });
    auto view = makeView(trashRow);
    const auto pressDelete = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QCoreApplication::sendEvent(view->list(), &press);
    };

    view->viewModel().setSelectedID(trashed->id);
    pressDelete();
    EXPECT_EQ(context().fetch<DocumentItem>().size(), 2u) << "never deleted for good";
    EXPECT_EQ(view->viewModel().selectedID(), trashed->id);
    const VaultActions actions = view->vaultActions(view->selectedItem());
    EXPECT_TRUE(actions.newItem);
    EXPECT_FALSE(actions.edit);
    EXPECT_FALSE(actions.moveToTrash);
    EXPECT_FALSE(actions.importFiles);
    EXPECT_EQ(toolbarTexts(*view), QStringList({ "New Document" }));

    view->setSelection(documentsRow);
    view->viewModel().setSelectedID(live->id);
    pressDelete();
    EXPECT_TRUE(live->deletedAt);
    EXPECT_FALSE(view->viewModel().selectedID());
    EXPECT_FALSE(center.pendingRequestIdentifiers().contains(live->reminderIdentifier()));
}

TEST_F(DocumentsViewTest, FilesDroppedStartADocumentInTheSelectedGroupButNotInTheTrash)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    auto view = makeView(trashRow);
    const QTemporaryDir folder;
    // Not there: the editor's loading says so, which shows that it read what was dropped.
    const QList<QUrl> files = { QUrl::fromLocalFile(folder.filePath(QStringLiteral("scan.pdf"))) };
    const auto drop = [&](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(view->column(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.ignore();
        QCoreApplication::sendEvent(view->column(), &dropped);
        return dropped.isAccepted();
    };

    EXPECT_FALSE(drop(files));
    EXPECT_FALSE(view->viewModel().editor()) << "refused in Recently Deleted";

    const struct
    {
        const char* name;
        SidebarSelection selection;
        std::optional<QUuid> group;
    } cases[] = {
        { "the Documents row", documentsRow, std::nullopt },
        { "Other", otherRow, std::nullopt },
        { "a group", inGroup(work), work->id },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->viewModel().closeEditor();
        view->setSelection(c.selection);
        EXPECT_FALSE(drop({})) << "no files";
        EXPECT_FALSE(view->dropFiles({}));
        EXPECT_FALSE(view->viewModel().editor());
        EXPECT_TRUE(drop(files));
        ASSERT_TRUE(view->viewModel().editor());
        EXPECT_FALSE(view->viewModel().editor()->item());
        EXPECT_EQ(view->viewModel().editor()->groupID(), c.group);
        // The sheet opens on the new editor, which starts reading the dropped files.
        ASSERT_TRUE(view->editorSheet());
        EXPECT_TRUE(view->editorSheet()->isVisible());
        PageIntakeModel& intake = view->viewModel().editor()->intake();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !intake.isProcessing(); }, 20000));
        EXPECT_EQ(intake.message(), QStringLiteral("scan.pdf could not be opened.")) << "the dropped file was read";
        EXPECT_TRUE(view->viewModel().editor()->initialURLs().isEmpty()) << "once";
    }
}

TEST_F(DocumentsViewTest, NewDocumentStartsInTheSelectedGroup)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    auto view = makeView(inGroup(work));
    view->newDocument();
    ASSERT_TRUE(view->viewModel().editor());
    EXPECT_EQ(view->viewModel().editor()->groupID(), work->id);
    ASSERT_TRUE(view->editorSheet());
    EXPECT_TRUE(view->editorSheet()->isVisible());
    // Closing the sheet lets its editor go; a new editor gets a sheet of its own.
    view->editorSheet()->reject();
    EXPECT_FALSE(view->viewModel().editor());
    EXPECT_FALSE(view->editorSheet());
    for (const SidebarSelection& selection : { otherRow, trashRow }) {
        view->setSelection(selection);
        view->vaultActions(nullptr).newItem();
        ASSERT_TRUE(view->viewModel().editor());
        EXPECT_FALSE(view->viewModel().editor()->groupID());
        ASSERT_TRUE(view->editorSheet());
        EXPECT_EQ(static_cast<DocumentEditorSheet*>(view->editorSheet())->viewModel(), view->viewModel().editor());
    }
}

TEST_F(DocumentsViewTest, AMoveToAGroupThatCannotBeSavedIsUndoneAndShown)
{
    const auto work = addGroup(QStringLiteral("Work"), 0);
    const auto item = add({ .name = QStringLiteral("Pass") });
    auto view = makeView();
    std::unique_ptr<QMenu> menu(view->rowMenu(item, nullptr));
    QMenu* groups = submenu(menu.get());
    ASSERT_TRUE(groups);

    failSaves();
    groups->actions().at(1)->trigger();
    EXPECT_FALSE(item->group) << "rolled back, not left to ride along with the next save";
    EXPECT_FALSE(context().hasChanges());
    ASSERT_TRUE(view->viewModel().errorMessage());
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->windowTitle(), QStringLiteral("Something Went Wrong"));
    EXPECT_EQ(view->alert()->text(), *view->viewModel().errorMessage());
    view->alert()->reject();
    EXPECT_FALSE(view->viewModel().errorMessage());

    allowSaves();
    groups->actions().at(1)->trigger();
    EXPECT_EQ(item->group, work);
    EXPECT_FALSE(view->viewModel().errorMessage());
}

TEST_F(DocumentsViewTest, TheExportIsWrittenWhereTheUserSaysAndAFailureIsShown)
{
    const auto item = add({ .name = QStringLiteral("My/Passport"), .pages = { QSize(30, 20), QSize(20, 30) } });
    auto view = makeView();
    view->show();
    view->viewModel().setSelectedID(item->id);
    for (QAction* action : view->toolbarActions()) {
        if (action->text() == u"Export PDF")
            action->trigger();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->exportDialog() != nullptr; }, 20000));
    QFileDialog* dialog = view->exportDialog();
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/My-Passport.pdf")))
        << qPrintable(dialog->selectedFiles().value(0));

    // Cancelled: nothing written, the PDF is not kept.
    dialog->reject();
    EXPECT_FALSE(view->viewModel().exportFile());
    EXPECT_FALSE(view->exportDialog());

    const QTemporaryDir folder;
    const QByteArray pdf = "%PDF-1.4 made for the test";
    const auto exportTo = [&](const QString& path) {
        view->viewModel().setExportName(QStringLiteral("Passport"));
        view->viewModel().setExportFile(ExportFile { pdf });
        EXPECT_TRUE(view->exportDialog());
        view->exportDialog()->selectFile(path);
        // QFileDialog's own accept, as its Save button does.
        static_cast<QDialog*>(view->exportDialog())->accept();
        EXPECT_FALSE(view->viewModel().exportFile());
        EXPECT_FALSE(view->exportDialog());
    };
    exportTo(folder.filePath(QStringLiteral("Passport.pdf")));
    QFile written(folder.filePath(QStringLiteral("Passport.pdf")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), pdf);
    EXPECT_FALSE(view->viewModel().errorMessage());

    // A folder that cannot be: its parent is a file.
    writeFile(folder.filePath(QStringLiteral("not a folder")));
    exportTo(folder.filePath(QStringLiteral("not a folder/Passport.pdf")));
    ASSERT_TRUE(view->viewModel().errorMessage()) << "a failed export is reported";
    EXPECT_TRUE(view->viewModel().errorMessage()->contains(QStringLiteral("Not a directory")))
        << qPrintable(*view->viewModel().errorMessage());
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->windowTitle(), QStringLiteral("Something Went Wrong"));
}

TEST_F(DocumentsViewTest, TheDetailShowsTheSelectedDocumentWhateverTheListShows)
{
    const auto item = add({ .name = QStringLiteral("Pass") });
    auto view = makeView();
    view->viewModel().setSelectedID(item->id);
    auto* detail = qobject_cast<DocumentDetailView*>(view->detail());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->item(), item);

    view->viewModel().setSearchText(QStringLiteral("nothing like it"));
    rows(*view);
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 documents"));
    EXPECT_EQ(view->detail(), detail) << "still selected, still shown";

    view->viewModel().moveToTrash(item, context());
    view->viewModel().setSelectedID(item->id);
    rows(*view);
    EXPECT_EQ(view->detail(), detail) << "a document in Recently Deleted is shown too";
    EXPECT_EQ(toolbarTexts(*view), QStringList({ "New Document" }));

    view->viewModel().setSelectedID(QUuid::createUuid());
    EXPECT_EQ(view->detail(), view->findChild<NoSelectionView*>()) << "an id no document has";
    EXPECT_EQ(toolbarTexts(*view), QStringList({ "New Document" }));
}

TEST_F(DocumentsViewTest, TheWindowCanGoWhileTheScreenIsShown)
{
    // Locking deletes the main window without hiding it first: its toolbar, holding the screen's
    // search field, goes before the screen.
    auto window = std::make_unique<QWidget>();
    auto* bar = new QToolBar(window.get());
    auto* view = new DocumentsView(ScreenEnvironment { *app, *services, context(), bar }, documentsRow, window.get());
    window->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(view->searchField()->parentWidget(), bar);
    view->viewModel().setExportFile(ExportFile { "%PDF" });
    ASSERT_TRUE(view->exportDialog());
    view->newDocument();
    ASSERT_TRUE(view->editorSheet());
    window.reset();
    SUCCEED();
}

// Once the list rests, the pages of the documents on screen are decoded on workers, so that opening
// one decodes nothing on the main thread; a lock drops the pictures, also those still on the way.
TEST_F(DocumentsViewTest, PagesOfTheDocumentsOnScreenAreDecodedAheadOffTheMainThread)
{
    QList<std::shared_ptr<DocumentItem>> items;
    for (int i = 0; i < 3; ++i)
        items.append(
            add({ .name = QStringLiteral("Doc %1").arg(i), .order = i, .pages = { QSize(40, 30), QSize(30, 40) } }));
    auto view = makeView();
    view->show();
    const auto finish = [](const QList<QFuture<void>>& futures) {
        for (const QFuture<void>& future : futures) {
            while (!future.isFinished())
                QCoreApplication::processEvents();
        }
    };
    finish(view->prefetchShownPages());
    DocumentPageThumbnails& thumbnails = view->detailView()->thumbnails();
    for (const auto& item : items)
        EXPECT_TRUE(thumbnails.isKept(*item));

    // Shown from what was decoded ahead: the damaged file is not read again.
    writeFile(pagePath(items[1]->pageImageFileNames()[0]), "damaged");
    view->viewModel().setSelectedID(items[1]->id);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->detailView()->tiles().size(), 2);

    emit VaultEvents::shared().vaultDidLock();
    const QList<QFuture<void>> started = view->prefetchShownPages();
    // As a lock does: the key goes first, so that nothing the screen starts afterwards decodes.
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    finish(started);
    EXPECT_FALSE(thumbnails.isKept(*items[0]));
    EXPECT_FALSE(thumbnails.isKept(*items[2]));
}
