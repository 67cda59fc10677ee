/*
 * Builds the menus for photos in the grid and carries out what is chosen in them. The targets are
 * settled once, when the menu is built, and each entry captures its own copy of them and of the
 * scope, so a later change of selection doesn't alter what an open menu acts on. Since the screen
 * can go before an entry is triggered, the handlers check the scope's model, and the store where
 * they need it, at that moment.
 */
#include "features/photos/PhotoMenus.h"

#include "app/layout/text/MenuText.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStandardPaths>
#include <algorithm>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("PhotoMenus", text);
}

// Runs `act` with the screen's model and store, unless the screen has gone meanwhile.
template<typename Act> void withScope(const PhotoMenus::Scope& scope, Act act)
{
    // `act` runs before this returns, which is why the callers' inner lambdas may capture by
    // reference.
    if (scope.viewModel && scope.context)
        act(*scope.viewModel, *scope.context);
}

} // namespace

namespace PhotoMenus {

QString chooseExportFolder(QWidget* parent)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The Pictures location can be unknown or name a folder that doesn't exist; the dialog then
    // opens at home. Cancelling it returns an empty string, which exportPhotos takes as nothing to
    // do.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QFileDialog::getExistingDirectory(parent, translated("Export Photos"), folder);
}

PhotosViewModel::Items contextTargets(const std::shared_ptr<PhotoItem>& clicked,
                                      const PhotosViewModel::Items& visibleItems, const PhotosViewModel& viewModel)
{
    // With A and B selected, a click on C acts on C alone and leaves the selection as it is; a
    // click on A acts on the selected photos, taken from the visible ones.
    if (!viewModel.selection().contains(clicked->id))
        return { clicked };
    return viewModel.selectedItems(visibleItems);
}

void exportPhotos(const PhotosViewModel::Items& targets, const Scope& scope, QWidget* parent)
{
    if (targets.empty() || !scope.viewModel)
        return;
    // Watches the widget, so that the pointer turns null if the widget is destroyed. A chooser
    // given in the scope takes the place of the file dialog.
    const QPointer<QWidget> owner(parent);
    const QString folder = scope.chooseFolder ? scope.chooseFolder(owner) : chooseExportFolder(owner);
    // The dialog runs its own event loop: the screen may have gone by the time it returns.
    if (!folder.isEmpty() && scope.viewModel)
        scope.viewModel->exportPhotos(targets, folder);
}

QMenu* albumMenu(const PhotosViewModel::Items& targets, const Scope& scope, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("albumMenu"));
    // "Other" stands for no album: a null album is passed to the move. The menu is the
    // connection's context, so the handler goes when the menu does.
    QObject::connect(menu->addAction(translated("Other")), &QAction::triggered, menu, [scope, targets] {
        withScope(scope,
                  [&](PhotosViewModel& model, ModelContext& context) { model.moveToAlbum(targets, nullptr, context); });
    });
    for (const auto& album : scope.albums) {
        // A name as the user typed it, cut to a menu's width.
        QAction* entry = menu->addAction(MenuText::entry(album->decryptedName(), menu->font()));
        // The captured shared pointer keeps the album alive for as long as the entry can be
        // triggered.
        QObject::connect(entry, &QAction::triggered, menu, [scope, targets, album] {
            withScope(scope, [&](PhotosViewModel& model, ModelContext& context) {
                model.moveToAlbum(targets, album, context);
            });
        });
    }
    return menu;
}

PhoneDragRequest phoneDragRequest(const std::shared_ptr<PhotoItem>& clicked, const PhotosViewModel::Items& targets,
                                  PhotosViewModel& viewModel)
{
    QList<QUuid> ids;
    for (const auto& target : targets)
        ids.append(target->id);
    const int count = int(targets.size());
    // Three targets give "3 Photos"; a single one is shown by the clicked photo's decrypted name.
    const QString title = count > 1 ? QCoreApplication::translate("PhotoMenus", "%n Photos", nullptr, count)
                                    : viewModel.textCache().text(clicked->encryptedName);
    std::optional<QString> album;
    // The album comes from the clicked photo even when the other targets lie elsewhere.
    if (clicked->album)
        album = clicked->album->decryptedName();
    return { LinkDragItem { LinkItemSelection::Kind::photo, title, album, std::nullopt },
             LinkItemSelection(LinkItemSelection::Kind::photo, ids) };
}

QMenu* contextMenu(const std::shared_ptr<PhotoItem>& clicked, const PhotosViewModel::Items& visibleItems,
                   const Scope& scope, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("photoMenu"));
    // Callers get a menu in any case, here an empty one.
    if (!scope.viewModel)
        return menu;
    const PhotosViewModel::Items targets = contextTargets(clicked, visibleItems, *scope.viewModel);
    // Photos in the trash get these two entries only; the return below keeps opening, exporting
    // and moving out of their menu.
    if (scope.inTrash) {
        QObject::connect(menu->addAction(translated("Restore")), &QAction::triggered, menu, [scope, targets] {
            withScope(scope, [&](PhotosViewModel& model, ModelContext& context) { model.restore(targets, context); });
        });
        // At once: only the trash header's "Empty" asks first.
        QObject::connect(menu->addAction(translated("Delete Permanently")), &QAction::triggered, menu,
                         [scope, targets] {
                             withScope(scope, [&](PhotosViewModel& model, ModelContext& context) {
                                 model.deletePermanently(targets, context);
                             });
                         });
        return menu;
    }
    // An optional hook: without it the menu has no such entry.
    if (scope.addSendToPhone) {
        std::optional<QImage> picture;
        // One thumbnail can stand for one photo only. With several targets, or none in the cache,
        // the hook receives no picture.
        if (targets.size() == 1) {
            const QImage thumbnail = scope.viewModel->cachedThumbnail(*clicked);
            if (!thumbnail.isNull())
                picture = thumbnail;
        }
        scope.addSendToPhone(menu, phoneDragRequest(clicked, targets, *scope.viewModel), picture);
    }
    // Opening concerns the clicked photo alone, however many are selected, and its ID is enough
    // for the viewer.
    const QUuid clickedID = clicked->id;
    QObject::connect(menu->addAction(translated("Open")), &QAction::triggered, menu, [scope, clickedID] {
        if (scope.viewModel)
            scope.viewModel->setViewerItemID(clickedID);
    });
    // A plain pointer could dangle by the time the entry is chosen; this one turns null, and the
    // folder dialog then opens without a parent.
    const QPointer<QWidget> owner(parent);
    QObject::connect(menu->addAction(translated("Export…")), &QAction::triggered, menu,
                     [scope, targets, owner] { exportPhotos(targets, scope, owner); });
    // Given the outer menu as its parent, because addMenu doesn't take ownership: the submenu is
    // deleted along with it.
    QMenu* albums = albumMenu(targets, scope, menu);
    albums->setTitle(translated("Move to Album"));
    menu->addMenu(albums);
    menu->addSeparator();
    QObject::connect(
        menu->addAction(translated("Move to Recently Deleted")), &QAction::triggered, menu, [scope, targets] {
            withScope(scope,
                      [&](PhotosViewModel& model, ModelContext& context) { model.moveToTrash(targets, context); });
        });
    return menu;
}

} // namespace PhotoMenus
