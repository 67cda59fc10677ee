#pragma once

#include "app/kit/OneShotTimer.h"
#include "app/sidebar/SidebarSelection.h"
#include "common/StaleGuard.h"
#include "features/photos/PhotoSource.h"
#include "vault/records/DecryptedTextCache.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"

#include <QCache>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUuid>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class PhotoImportRun;

// The state of the Photos screen: search, the selected photos, the photo in the viewer, the error
// alert, the import sources shown, a running import's progress and banner, and the thumbnails
// opened so far. It arranges the photos into sections by album and month, opens thumbnails and
// full images on workers, imports, and makes the screen's changes, each saved at once: a failed
// save is rolled back and reported through `errorMessage`. Records are passed in on each call and
// never kept. Main thread only.
class PhotosViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isFileImporterPresented READ isFileImporterPresented WRITE setFileImporterPresented NOTIFY
                   fileImporterPresentedChanged)
    Q_PROPERTY(bool isPhotosPickerPresented READ isPhotosPickerPresented WRITE setPhotosPickerPresented NOTIFY
                   photosPickerPresentedChanged)
    Q_PROPERTY(bool showsImportBanner READ showsImportBanner NOTIFY showsImportBannerChanged)
    Q_PROPERTY(qint64 thumbnailGeneration READ thumbnailGeneration NOTIFY thumbnailGenerationChanged)

public:
    using Items = std::vector<std::shared_ptr<PhotoItem>>;

    struct Section
    {
        // The album's id text, or "-" without album, then "|" and the month title.
        QString id;
        QString title;
        std::vector<std::shared_ptr<PhotoItem>> items;
    };

    struct ImportProgress
    {
        qsizetype completed = 0;
        qsizetype total = 0;

        bool operator==(const ImportProgress&) const = default;
    };

    // What the banner waits for before it shows a running import.
    static constexpr std::chrono::milliseconds bannerDelay { 700 };
    // Decoded thumbnails kept, in bytes of pixels: a 600-pixel thumbnail takes about 1 MB, so a
    // library scrolled through end to end would otherwise keep gigabytes.
    static constexpr qint64 thumbnailCostLimit = qint64(256) * 1024 * 1024;

    explicit PhotosViewModel(std::unique_ptr<OneShotTimer> bannerTimer = OneShotTimer::make(),
                             qint64 thumbnailCost = thumbnailCostLimit, QObject* parent = nullptr);
    ~PhotosViewModel() override;

    const QString& searchText() const { return m_searchText; }
    const QSet<QUuid>& selection() const { return m_selection; }
    const std::optional<QUuid>& viewerItemID() const { return m_viewerItemID; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isFileImporterPresented() const { return m_isFileImporterPresented; }
    bool isPhotosPickerPresented() const { return m_isPhotosPickerPresented; }
    const std::optional<ImportProgress>& importProgress() const { return m_importProgress; }
    bool showsImportBanner() const { return m_showsImportBanner; }
    qint64 thumbnailGeneration() const { return m_thumbnailGeneration; }
    // Opened names of this screen; the cells and the viewer read through it too.
    DecryptedTextCache& textCache() { return m_textCache; }

    // Each announces its change only when the value differs.
    void setSearchText(const QString& text);
    void setSelection(const QSet<QUuid>& selection);
    void setViewerItemID(const std::optional<QUuid>& id);
    void setErrorMessage(const std::optional<QString>& message);
    void setFileImporterPresented(bool presented);
    void setPhotosPickerPresented(bool presented);

    // The grid's sections for the selection and the search text, oldest photo first.
    std::vector<Section> sections(const Items& items, const SidebarSelection& selection);
    // Those of `items` that are selected, in the order of `items`.
    Items selectedItems(const Items& items) const;
    // With `toggling` the photo joins or leaves the selection; otherwise it becomes all of it.
    void select(const PhotoItem& item, bool toggling);

    // The thumbnail opened for the photo, or a null image.
    QImage cachedThumbnail(const PhotoItem& item);
    // Opens the photo's thumbnail on a worker and keeps it, brought down to `largestSide` pixels
    // (the cell's size on screen); `thumbnailGeneration` rises once it is kept. A thumbnail that
    // cannot be opened leaves nothing, and the next call tries again. Does nothing while the vault
    // is locked or while a large enough thumbnail is kept. The future ends once it is kept or not.
    // A load whose `cancelled` is set before its worker reaches it opens nothing: the cell left the
    // screen.
    QFuture<void> loadThumbnail(const PhotoItem& item, int largestSide = 600,
                                std::shared_ptr<const std::atomic_bool> cancelled = nullptr);
    // The photo decoded on a worker within `screenPixels` (the aspect kept), so that no photo is too
    // large to show; a null image when it cannot be opened or the vault is locked.
    QFuture<QImage> loadFullImage(const PhotoItem& item, const QSize& screenPixels);

    // Imports the pictures in order: each is read, checked, turned into a thumbnail and sealed with
    // it into two files on a worker, one after the other; the records are added and saved together
    // once all are done, in the album of `albumID` (an album's id text) when it exists. A picture
    // that cannot be read or decoded is left out and named in `errorMessage`; any other failure
    // (a lock, a failed write or save) undoes the whole import, files included. The future ends
    // when the import has ended, also when this model is gone before.
    QFuture<void> importPhotos(std::vector<PhotoSource> sources, const std::optional<QString>& albumID,
                               ModelContext& context);
    // Ends what the screen shows of an import: progress and banner.
    void finishImport();
    // The current date and time; with two or more photos followed by " (<position + 1>)".
    static QString defaultPhotoName(qsizetype position, qsizetype count);

    // Null takes the photos out of every album.
    void moveToAlbum(const Items& items, const std::shared_ptr<PhotoAlbum>& album, ModelContext& context);
    // Seals the name as typed; when it cannot be sealed (locked) the old name stays, silently. A
    // name longer than PasteLimit::maxNameLength is refused with the name field's message.
    void rename(const std::shared_ptr<PhotoItem>& item, const QString& name, ModelContext& context);
    // Writes the photos as they were imported into `folder`, each as soon as it is opened, named
    // after the photo and never over an existing file. Photos that cannot be opened are left out
    // silently; a failed write ends the export with the message. Nothing happens while locked.
    QFuture<void> exportPhotos(const Items& items, const QString& folder);
    // These three take the photos out of the selection, whatever the save gave.
    void moveToTrash(const Items& items, ModelContext& context);
    void restore(const Items& items, ModelContext& context);
    // The files go only once the store saved the deletion.
    void deletePermanently(const Items& items, ModelContext& context);

signals:
    void searchTextChanged();
    void selectionChanged();
    void viewerItemIDChanged();
    void errorMessageChanged();
    void fileImporterPresentedChanged();
    void photosPickerPresentedChanged();
    // Emitted on every set, equal or not.
    void importProgressChanged();
    void showsImportBannerChanged();
    void thumbnailGenerationChanged();

private:
    friend class PhotoImportRun;

    struct Thumbnail
    {
        QImage image;
        // Brought down below its stored size; a larger cell needs it opened again.
        bool reduced = false;
    };

    void setImportProgress(const std::optional<ImportProgress>& progress);
    void setShowsImportBanner(bool shows);
    void startBanner();
    void keepThumbnail(const QString& baseName, const QImage& image, bool reduced);
    void removeFromSelection(const Items& items);
    // Saves; on failure rolls back and reports the error's description.
    bool save(ModelContext& context);
    void report(const std::exception& error, const QString& prefix = {});

    QString m_searchText;
    QSet<QUuid> m_selection;
    std::optional<QUuid> m_viewerItemID;
    std::optional<QString> m_errorMessage;
    bool m_isFileImporterPresented = false;
    bool m_isPhotosPickerPresented = false;
    std::optional<ImportProgress> m_importProgress;
    bool m_showsImportBanner = false;
    std::unique_ptr<OneShotTimer> m_bannerTask;
    QCache<QString, Thumbnail> m_thumbnails;
    DecryptedTextCache m_textCache { DecryptedTextCache::costLimit, DecryptedTextCache::costLimit };
    qint64 m_thumbnailGeneration = 0;
    // A lock makes thumbnails still being opened stale.
    StaleGuard m_thumbnailGuard;
};
