#pragma once

#include "app/shell/link/PhoneDragRequest.h"
#include "features/photos/PhotosViewModel.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class QMenu;
class QWidget;

// The menus through which the Photos screen acts on photos: a cell's context menu and the album
// menu that it and the selection bar share. Each entry acts at once on the photos it was built
// for; the screen builds a menu anew each time it shows one, and owns it.
namespace PhotoMenus {

// Asks where exported photos go; empty when the user chose nothing.
using ChooseFolder = std::function<QString(QWidget* parent)>;
// The desktop's folder dialog, starting in the pictures folder.
QString chooseExportFolder(QWidget* parent);

// Adds the "Send to" entry for `request` to `menu`, with the photo's picture when one is sent.
using AddSendToPhone
    = std::function<void(QMenu* menu, const PhoneDragRequest& request, const std::optional<QImage>& picture)>;

// What the menus act with: the screen's model and store, and what it shows.
struct Scope
{
    QPointer<PhotosViewModel> viewModel;
    QPointer<ModelContext> context;
    // Every album, in the order the menus list them (`order` ascending).
    std::vector<std::shared_ptr<PhotoAlbum>> albums;
    // The screen shows "Recently Deleted".
    bool inTrash = false;
    ChooseFolder chooseFolder = chooseExportFolder;
    AddSendToPhone addSendToPhone;
};

// What a cell's menu acts on: every selected visible photo, in grid order, when the clicked one is
// selected; otherwise the clicked one alone.
PhotosViewModel::Items contextTargets(const std::shared_ptr<PhotoItem>& clicked,
                                      const PhotosViewModel::Items& visibleItems, const PhotosViewModel& viewModel);

// What "Send to" sends from the clicked photo's menu: the menu's photos, titled with the clicked
// photo's name, or with their count when there are several.
PhoneDragRequest phoneDragRequest(const std::shared_ptr<PhotoItem>& clicked, const PhotosViewModel::Items& targets,
                                  PhotosViewModel& viewModel);

// The menu of the clicked photo's cell. Outside "Recently Deleted": "Send to" the phone while one
// is connected, "Open" (the clicked photo),
// "Export…", "Move to Album" and "Move to Recently Deleted"; in it: "Restore" and "Delete
// Permanently", at once and without asking.
QMenu* contextMenu(const std::shared_ptr<PhotoItem>& clicked, const PhotosViewModel::Items& visibleItems,
                   const Scope& scope, QWidget* parent);
// "Other" (out of every album), then one entry per album.
QMenu* albumMenu(const PhotosViewModel::Items& targets, const Scope& scope, QWidget* parent);
// Asks for a folder and writes the photos there; nothing when no folder is chosen.
void exportPhotos(const PhotosViewModel::Items& targets, const Scope& scope, QWidget* parent);

} // namespace PhotoMenus
