#include "features/photos/PhotoMenus.h"

#include "app/kit/BrandCapsuleButton.h"
#include "features/photos/PhotoSelectionBar.h"
#include "support/PhotoStore.h"

#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {

class PhotoMenusTest : public PhotoStoreTest
{
protected:
    void SetUp() override
    {
        PhotoStoreTest::SetUp();
        int day = 1;
        for (const QString& name : { u"a"_s, u"b"_s, u"c"_s, u"d"_s })
            photo[name] = add({ name, QDateTime(QDate(2025, 3, day++), QTime(9, 0)) });
        // Grid order: a b c d.
        items = { photo[u"a"_s], photo[u"b"_s], photo[u"c"_s], photo[u"d"_s] };
    }

    PhotoMenus::Scope scope(bool inTrash = false)
    {
        std::vector<std::shared_ptr<PhotoAlbum>> albums = context().fetch<PhotoAlbum>();
        std::stable_sort(albums.begin(), albums.end(),
                         [](const auto& x, const auto& y) { return x->order < y->order; });
        return { &model,
                 &context(),
                 albums,
                 inTrash,
                 [this](QWidget*) {
                     ++foldersAsked;
                     return exportFolder;
                 },
                 {} };
    }

    QStringList names(const PhotosViewModel::Items& list)
    {
        QStringList result;
        for (const auto& item : list)
            result << model.textCache().text(item->encryptedName);
        return result;
    }
    QStringList trashed()
    {
        QStringList result;
        for (const auto& item : items)
            if (item->deletedAt)
                result << model.textCache().text(item->encryptedName);
        return result;
    }

    static QStringList texts(const QMenu* menu)
    {
        QStringList result;
        for (const QAction* action : menu->actions())
            result << (action->isSeparator() ? u"-"_s : action->text());
        return result;
    }
    static QAction* entry(const QMenu* menu, const QString& text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no entry " << text.toStdString();
        return nullptr;
    }

    std::map<QString, std::shared_ptr<PhotoItem>> photo;
    PhotosViewModel::Items items;
    QString exportFolder;
    int foldersAsked = 0;
};

TEST_F(PhotoMenusTest, AClickedPhotoActsWithTheSelectionOnlyWhenItIsSelected)
{
    const auto hidden = add({ u"hidden by the search"_s });
    const struct
    {
        const char* name;
        QStringList selected;
        QString clicked;
        QStringList targets;
    } cases[] = {
        { "outside a selection of three", { u"b"_s, u"c"_s, u"d"_s }, u"a"_s, { u"a"_s } },
        { "one of three selected", { u"d"_s, u"b"_s, u"c"_s }, u"c"_s, { u"b"_s, u"c"_s, u"d"_s } },
        { "the only one selected", { u"b"_s }, u"b"_s, { u"b"_s } },
        { "nothing selected", {}, u"d"_s, { u"d"_s } },
    };
    for (const auto& c : cases) {
        QSet<QUuid> selection { hidden->id };
        for (const QString& name : c.selected)
            selection.insert(photo[name]->id);
        model.setSelection(selection);
        EXPECT_EQ(names(PhotoMenus::contextTargets(photo[c.clicked], items, model)), c.targets) << c.name;
        EXPECT_EQ(model.selection(), selection) << c.name << ": opening a menu selects nothing";
    }

    // "Open" shows the clicked photo, whatever the targets; the other entries act on all of them.
    model.setSelection({ photo[u"b"_s]->id, photo[u"c"_s]->id });
    std::unique_ptr<QMenu> menu(PhotoMenus::contextMenu(photo[u"c"_s], items, scope(), nullptr));
    entry(menu.get(), u"Open"_s)->trigger();
    EXPECT_EQ(model.viewerItemID(), photo[u"c"_s]->id);
    entry(menu.get(), u"Move to Recently Deleted"_s)->trigger();
    EXPECT_EQ(trashed(), QStringList({ u"b"_s, u"c"_s }));
    EXPECT_TRUE(model.selection().isEmpty());
}

TEST_F(PhotoMenusTest, SendToPhoneCarriesTheSelectedPhotosOrTheClickedOne)
{
    struct Case
    {
        const char* name;
        QSet<QUuid> selected;
        QString clicked;
        QString title;
        QList<QUuid> ids;
    };
    const std::vector<Case> cases {
        { "two selected",
          { photo[u"d"_s]->id, photo[u"b"_s]->id },
          u"d"_s,
          u"2 Photos"_s,
          { photo[u"b"_s]->id, photo[u"d"_s]->id } },
        { "outside the selection", { photo[u"b"_s]->id }, u"c"_s, u"c"_s, { photo[u"c"_s]->id } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setSelection(c.selected);
        std::vector<PhoneDragRequest> requests;
        PhotoMenus::Scope withLink = scope();
        withLink.addSendToPhone = [&](QMenu* menu, const PhoneDragRequest& request, const std::optional<QImage>&) {
            menu->addAction(u"Send"_s);
            requests.push_back(request);
        };
        std::unique_ptr<QMenu> menu(PhotoMenus::contextMenu(photo[c.clicked], items, withLink, nullptr));
        EXPECT_EQ(texts(menu.get()).first(), u"Send"_s);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].item,
                  (LinkDragItem { LinkItemSelection::Kind::photo, c.title, std::nullopt, std::nullopt }));
        EXPECT_EQ(requests[0].selection, LinkItemSelection(LinkItemSelection::Kind::photo, c.ids));
    }
}

TEST_F(PhotoMenusTest, TheMenuOffersRestoreAndDeleteInRecentlyDeletedAndTheLibraryEntriesElsewhere)
{
    std::unique_ptr<QMenu> menu(PhotoMenus::contextMenu(photo[u"a"_s], items, scope(), nullptr));
    EXPECT_EQ(texts(menu.get()),
              QStringList({ u"Open"_s, u"Export…"_s, u"Move to Album"_s, u"-"_s, u"Move to Recently Deleted"_s }));
    ASSERT_TRUE(menu->actions().at(2)->menu());
    EXPECT_EQ(texts(menu->actions().at(2)->menu()), QStringList({ u"Other"_s }));

    model.moveToTrash(items, context());
    model.setSelection({ photo[u"a"_s]->id, photo[u"b"_s]->id });
    menu.reset(PhotoMenus::contextMenu(photo[u"a"_s], items, scope(true), nullptr));
    EXPECT_EQ(texts(menu.get()), QStringList({ u"Restore"_s, u"Delete Permanently"_s }));
    entry(menu.get(), u"Restore"_s)->trigger();
    EXPECT_EQ(trashed(), QStringList({ u"c"_s, u"d"_s }));

    // At once, with nothing to confirm.
    menu.reset(PhotoMenus::contextMenu(photo[u"c"_s], items, scope(true), nullptr));
    entry(menu.get(), u"Delete Permanently"_s)->trigger();
    EXPECT_EQ(names(photos()), QStringList({ u"a"_s, u"b"_s, u"d"_s }));
}

TEST_F(PhotoMenusTest, TheAlbumMenuOffersOtherThenEachAlbumInOrderAndKeepsTheSelection)
{
    const auto work = addAlbum(u"Work & Play"_s, 1);
    const auto home = addAlbum(u"Home"_s, 0);
    model.setSelection({ photo[u"a"_s]->id, photo[u"d"_s]->id });
    std::unique_ptr<QMenu> menu(PhotoMenus::albumMenu({ photo[u"a"_s], photo[u"d"_s] }, scope(), nullptr));
    EXPECT_EQ(texts(menu.get()), QStringList({ u"Other"_s, u"Home"_s, u"Work && Play"_s }));

    menu->actions().at(2)->trigger();
    EXPECT_EQ(photo[u"a"_s]->album, work);
    EXPECT_EQ(photo[u"d"_s]->album, work);
    EXPECT_FALSE(photo[u"b"_s]->album);
    EXPECT_FALSE(context().hasChanges());
    menu->actions().at(1)->trigger();
    EXPECT_EQ(photo[u"a"_s]->album, home);
    menu->actions().at(0)->trigger();
    EXPECT_FALSE(photo[u"a"_s]->album);
    EXPECT_FALSE(photo[u"d"_s]->album);
    EXPECT_EQ(model.selection().size(), 2);
}

// Names of any length keep "Move to Album" within the screen; the cut entry still moves the photo.
TEST_F(PhotoMenusTest, LongAlbumNamesAreCutInTheAlbumMenu)
{
    addAlbum(QString(1'000, u'a'), 0);
    const auto longest = addAlbum(QString(100'000, u'b'), 1);
    std::unique_ptr<QMenu> menu(PhotoMenus::albumMenu({ photo[u"a"_s] }, scope(), nullptr));
    EXPECT_LE(menu->sizeHint().width(), 600);
    for (const QString& text : texts(menu.get()).mid(1))
        EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.size();
    menu->actions().at(2)->trigger();
    EXPECT_EQ(photo[u"a"_s]->album, longest);
}

TEST_F(PhotoMenusTest, ExportAsksForAFolderAndWritesTheTargetsThere)
{
    for (const QString& name : { u"shown"_s, u"also"_s })
        photo[name] = add({ name, QDateTime(QDate(2025, 4, 1), QTime(9, 0)), nullptr, 0, false,
                            QImage(20, 10, QImage::Format_RGB32) });
    items.push_back(photo[u"shown"_s]);
    items.push_back(photo[u"also"_s]);
    model.setSelection({ photo[u"shown"_s]->id, photo[u"also"_s]->id });
    QTemporaryDir folder;

    // Nothing chosen: nothing written.
    std::unique_ptr<QMenu> menu(PhotoMenus::contextMenu(photo[u"also"_s], items, scope(), nullptr));
    entry(menu.get(), u"Export…"_s)->trigger();
    EXPECT_EQ(foldersAsked, 1);

    exportFolder = folder.path();
    menu.reset(PhotoMenus::contextMenu(photo[u"also"_s], items, scope(), nullptr));
    entry(menu.get(), u"Export…"_s)->trigger();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList({ u"also.png"_s, u"shown.png"_s }));
    EXPECT_FALSE(model.errorMessage());
}

class PhotoSelectionBarTest : public PhotoMenusTest
{
protected:
    void SetUp() override
    {
        PhotoMenusTest::SetUp();
        host.resize(800, 500);
        host.show();
        bar = new PhotoSelectionBar(&host);
        // As the screen does on every change of the selection or of the photos.
        const auto refresh = [this] { bar->setTargets(model.selectedItems(items), scope(inTrash)); };
        QObject::connect(&model, &PhotosViewModel::selectionChanged, bar, refresh);
        QObject::connect(&context(), &ModelContext::didSave, bar, refresh);
    }

    template<typename Widget = BrandCapsuleButton> Widget* control(const char* name)
    {
        return bar->findChild<Widget*>(QLatin1String(name));
    }
    QStringList shownControls()
    {
        QStringList shown;
        for (const char* name :
             { "exportButton", "moveToAlbumButton", "deleteButton", "restoreButton", "deletePermanentlyButton" })
            if (control(name)->isVisible())
                shown << QLatin1String(name);
        return shown;
    }
    static void click(BrandCapsuleButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->capsuleRect().center().toPoint());
    }

    QWidget host;
    PhotoSelectionBar* bar = nullptr;
    bool inTrash = false;
};

TEST_F(PhotoSelectionBarTest, ShowsWhilePhotosAreSelectedAndActsOnThemAll)
{
    EXPECT_FALSE(bar->isVisible());
    model.setSelection({ photo[u"b"_s]->id, photo[u"c"_s]->id });
    ASSERT_TRUE(bar->isShown());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(control<QLabel>("count")->text(), u"2 selected"_s);
    EXPECT_EQ(shownControls(), QStringList({ u"exportButton"_s, u"moveToAlbumButton"_s, u"deleteButton"_s }));
    EXPECT_EQ(bar->geometry().center().x(), host.rect().center().x());
    EXPECT_EQ(bar->height(), 2 * PhotoSelectionBar::inset + BrandCapsuleButton::capsuleHeight);

    const auto album = addAlbum(u"Trip"_s);
    click(control("moveToAlbumButton"));
    ASSERT_TRUE(bar->albumMenu());
    EXPECT_TRUE(bar->albumMenu()->isVisible());
    EXPECT_EQ(texts(bar->albumMenu()), QStringList({ u"Other"_s, u"Trip"_s }));
    entry(bar->albumMenu(), u"Trip"_s)->trigger();
    bar->albumMenu()->close();
    EXPECT_EQ(photo[u"b"_s]->album, album);
    EXPECT_EQ(photo[u"c"_s]->album, album);
    EXPECT_TRUE(bar->isShown()) << "the photos stay selected";

    click(control("exportButton"));
    EXPECT_EQ(foldersAsked, 1);

    click(control("deleteButton"));
    EXPECT_EQ(trashed(), QStringList({ u"b"_s, u"c"_s }));
    EXPECT_FALSE(bar->isShown());
}

TEST_F(PhotoSelectionBarTest, InRecentlyDeletedItRestoresOrDeletesAtOnce)
{
    model.moveToTrash(items, context());
    inTrash = true;
    model.setSelection({ photo[u"a"_s]->id, photo[u"b"_s]->id, photo[u"c"_s]->id });
    EXPECT_EQ(control<QLabel>("count")->text(), u"3 selected"_s);
    EXPECT_EQ(shownControls(), QStringList({ u"restoreButton"_s, u"deletePermanentlyButton"_s }));

    click(control("deletePermanentlyButton"));
    EXPECT_EQ(names(photos()), QStringList({ u"d"_s }));
    EXPECT_FALSE(bar->isShown());

    model.setSelection({ photo[u"d"_s]->id });
    ASSERT_TRUE(bar->isShown());
    click(control("restoreButton"));
    EXPECT_FALSE(photo[u"d"_s]->deletedAt);
    EXPECT_FALSE(bar->isShown());
}

} // namespace
