#pragma once

#include "app/commands/VaultActions.h"
#include "app/layout/CoalescedReload.h"
#include "app/shell/ScreenRegistry.h"
#include "features/photos/PhotoImportSources.h"
#include "features/photos/PhotoMenus.h"
#include "features/photos/PhotoViewerSheet.h"
#include "features/photos/PhotosViewModel.h"

#include <QFileDialog>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class BrandCapsuleButton;
class ContentUnavailableView;
class ModelContext;
class PhotoImportBanner;
class PhotoSelectionBar;
class QAction;
class QLabel;
class QLineEdit;
class QMimeData;
class QSlider;
class QVariantAnimation;
class ScreenToolbar;
class SectionedGridView;
class Settings;
class TrashHeader;

// The Photos section of the main window: the photos of the sidebar's choice in a grid of album
// and month sections, the title with the count and size over it; the size slider, the import menu
// and the search field in the window's toolbar; the empty states, the import banner, the error
// alert, the pictures and file dialogs, drops and pastes, and the menu commands. Everything it
// shows lives in its view model, made once with the screen, so the search, the selected photos
// and the opened thumbnails stay while the sidebar's choice moves within the section; a lock ends
// the screen with the main window.
class PhotosView : public QWidget
{
    Q_OBJECT
public:
    // The cell width is the setting "photos.thumbnailSize" of `settings` (the standard settings
    // without one); `bannerTimer` times the import banner's delay.
    PhotosView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent = nullptr,
               Settings* settings = nullptr, std::unique_ptr<OneShotTimer> bannerTimer = OneShotTimer::make());
    ~PhotosView() override;

    // The maker the main window uses for the photos section.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    PhotosViewModel& viewModel() { return m_viewModel; }
    const SidebarSelection& selection() const { return m_selection; }
    // The sidebar's choice within the section: shown at once.
    void setSelection(const SidebarSelection& selection);
    // Reads the photos and albums again and shows them now (the screen follows the store by
    // itself, a moment later).
    void reload();

    // The photos shown, in grid order, and those of them that are selected.
    const PhotosViewModel::Items& visibleItems() const { return m_visible; }
    PhotosViewModel::Items selectedItems() const;
    bool isInTrash() const { return m_selection.kind() == SidebarSelection::Kind::trash; }

    // What the menu commands may do here now.
    VaultActions vaultActions();
    // The Delete key: the selected photos shown go to "Recently Deleted"; nothing there.
    void trashSelection();
    // Files dropped are imported into the album shown, refused in "Recently Deleted"; image data
    // dropped or pasted is imported wherever. False when nothing was taken.
    bool drop(const QMimeData& data);
    // The clipboard, as a drop.
    bool paste();

    // The pictures dialog ("From Pictures…"), the file dialog ("From Files…"); each while its
    // flag in the model is set.
    QFileDialog* picturesDialog() const { return m_picturesDialog; }
    QFileDialog* filesDialog() const { return m_filesDialog; }
    QMessageBox* alert() const { return m_alert; }
    // Open while the model names a photo to view.
    PhotoViewerSheet* viewer() const { return m_viewer; }
    // The menu of a cell, while it is open.
    QMenu* contextMenu() const { return m_contextMenu; }
    PhotoSelectionBar* selectionBar() const { return m_selectionBar; }
    // What the menus and the selection bar act with.
    PhotoMenus::Scope menuScope();
    // A cell's menu, as a right-click on it opens it.
    void showContextMenu(const QUuid& key, const QPoint& globalPosition);

    SectionedGridView* grid() const { return m_grid; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLineEdit* searchField() const { return m_search; }
    QSlider* sizeSlider() const { return m_slider; }
    QMenu* importMenu() const { return m_importMenu; }
    // Shown in "Recently Deleted" only.
    TrashHeader* trashHeader() const { return m_trashHeader; }
    // Shown while nothing is and no import runs.
    ContentUnavailableView* emptyState() const { return m_emptyState; }
    BrandCapsuleButton* emptyStateAction() const { return m_emptyAction; }
    PhotoImportBanner* importBanner() const { return m_banner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fetch();
    void rebuild();
    void showSelectedPhotos();
    void publishActions();
    void updateEmptyState();
    void updateBanner();
    void setBannerReveal(qreal reveal);
    void placeOverlays();
    // Starts the thumbnail load of each cell that came on screen (or whose load ended without one
    // kept) and cancels those of cells that left it; `sizeChanged` starts them all anew.
    void loadVisibleThumbnails(bool sizeChanged = false);
    std::shared_ptr<PhotoItem> visibleItem(const QUuid& id) const;
    void cellClicked(const QUuid& key, Qt::KeyboardModifiers modifiers);
    // Ctrl+A: every photo shown, in place of the selection.
    void selectAllShown();
    void dragOut(const QUuid& key);
    void setCellWidth(int width);
    void followPicturesFlag();
    void followFilesFlag();
    QFileDialog* makeImageDialog(const QString& title, const QString& folder, const QString& name);
    void showAlert();

    void followViewerID();
    void updateSelectionBar();

    void applyColours();

    AppModel& m_app;
    AppServices& m_services;
    ModelContext& m_context;
    Settings& m_settings;
    SidebarSelection m_selection;
    PhotosViewModel m_viewModel;
    PhotoImportSources m_sources;
    CoalescedReload m_reload { this, [this] { reload(); }, [this] { rebuild(); } };

    // Every photo and album, as last read.
    PhotosViewModel::Items m_items;
    std::vector<std::shared_ptr<PhotoAlbum>> m_albums;
    PhotosViewModel::Items m_visible;
    // Where a Shift-click's range starts: the photo last clicked without Shift.
    std::optional<QUuid> m_anchor;
    // The same by id, for the painter of each cell.
    QHash<QUuid, std::shared_ptr<PhotoItem>> m_visibleByID;
    // The thumbnail loads of the cells on screen.
    struct ThumbnailLoad
    {
        std::shared_ptr<std::atomic_bool> cancelled;
        QFuture<void> done;
    };
    QHash<QUuid, ThumbnailLoad> m_thumbnailLoads;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    TrashHeader* m_trashHeader = nullptr;
    SectionedGridView* m_grid = nullptr;
    QWidget* m_emptyArea = nullptr;
    ContentUnavailableView* m_emptyState = nullptr;
    BrandCapsuleButton* m_emptyAction = nullptr;
    PhotoImportBanner* m_banner = nullptr;
    // The banner moves in from the top edge and back out, fading.
    QVariantAnimation* m_bannerMotion = nullptr;
    qreal m_bannerReveal = 0;
    qreal m_bannerTarget = 0;
    PhotoSelectionBar* m_selectionBar = nullptr;
    QPointer<PhotoViewerSheet> m_viewer;
    QPointer<QMenu> m_contextMenu;

    QAction* m_sliderAction = nullptr;
    QSlider* m_slider = nullptr;
    QAction* m_importAction = nullptr;
    QMenu* m_importMenu = nullptr;
    QAction* m_fromPictures = nullptr;
    QAction* m_fromFiles = nullptr;
    // The toolbar may take it along when the window goes first.
    QPointer<QLineEdit> m_search;
    std::unique_ptr<ScreenToolbar> m_screenToolbar;
    QPointer<QToolBar> m_toolBar;

    QPointer<QFileDialog> m_picturesDialog;
    QPointer<QFileDialog> m_filesDialog;
    QPointer<QMessageBox> m_alert;
};
