/*
 * Turns photo records into grid sections, opens sealed picture files and applies the screen's
 * edits. Callers pass records in; sections() filters, sorts and groups them, reading names through
 * the text cache. The load and export workers get copied file names and the key, not records;
 * finished thumbnails return to a completion handler, which caches them and raises the generation
 * number so views can repaint. Edits change the records first and then go through save(), which
 * undoes them when the store fails. A vault lock empties both caches and makes running thumbnail
 * loads stale.
 */
#include "features/photos/PhotosViewModel.h"

#include "app/editing/PasteLimit.h"
#include "common/Clock.h"
#include "common/DateStyle.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "common/WorkerTask.h"
#include "features/photos/PhotoExport.h"
#include "features/photos/PhotoImportRun.h"
#include "platform/decoding/GuardedDecoder.h"
#include "platform/images/ImageCoding.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/store/ModelContext.h"
#include "credentials/services/UnicodeText.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <iterator>

namespace {

// A photo in the trash keeps its album, so the deletion mark is tested in every case: without
// that, a trashed photo would also show up under its album.
bool passesSelection(const PhotoItem& item, const SidebarSelection& selection)
{
    switch (selection.kind()) {
    case SidebarSelection::Kind::trash:
        return item.deletedAt.has_value();
    case SidebarSelection::Kind::vault:
        return !item.deletedAt;
    case SidebarSelection::Kind::ungrouped:
        return !item.deletedAt && !item.album;
    case SidebarSelection::Kind::group:
        return !item.deletedAt && item.album && UuidText::format(item.album->id) == selection.groupID();
    }
    return false;
}

// The sealed file's plaintext under `key`; nothing when it cannot be read or opened.
std::optional<QByteArray> openedPhotoFile(const QString& baseName, bool thumbnail, const SymmetricKey& key)
{
    // A missing file, a malformed box and a failed decryption all end as nothing, so no exception
    // from here reaches a worker's loop.
    try {
        QFile file(photoFileURL(baseName, thumbnail));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return AesGcm::open(makeSealedBox(file.readAll()), key);
    } catch (...) {
        return std::nullopt;
    }
}

// What the thumbnail worker hands back; a null image stands for a cancelled load as well as a
// failed one.
struct OpenedThumbnail
{
    QImage image;
    bool reduced = false;
};

} // namespace

PhotosViewModel::PhotosViewModel(std::unique_ptr<OneShotTimer> bannerTimer, qint64 thumbnailCost, QObject* parent)
    : QObject(parent)
    , m_bannerTask(std::move(bannerTimer))
    , m_thumbnails(thumbnailCost)
{
    // Opened names and pictures go with the key.
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] {
        m_textCache.removeAll();
        // Must come before the early return: a thumbnail may still be opening while none is kept
        // yet.
        m_thumbnailGuard.invalidate();
        if (m_thumbnails.isEmpty())
            return;
        m_thumbnails.clear();
        ++m_thumbnailGeneration;
        emit thumbnailGenerationChanged();
    });
}

PhotosViewModel::~PhotosViewModel() = default;

void PhotosViewModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void PhotosViewModel::setSelection(const QSet<QUuid>& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void PhotosViewModel::setViewerItemID(const std::optional<QUuid>& id)
{
    if (m_viewerItemID == id)
        return;
    m_viewerItemID = id;
    emit viewerItemIDChanged();
}

void PhotosViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void PhotosViewModel::setFileImporterPresented(bool presented)
{
    if (m_isFileImporterPresented == presented)
        return;
    m_isFileImporterPresented = presented;
    emit fileImporterPresentedChanged();
}

void PhotosViewModel::setPhotosPickerPresented(bool presented)
{
    if (m_isPhotosPickerPresented == presented)
        return;
    m_isPhotosPickerPresented = presented;
    emit photosPickerPresentedChanged();
}

void PhotosViewModel::setImportProgress(const std::optional<ImportProgress>& progress)
{
    m_importProgress = progress;
    emit importProgressChanged();
}

void PhotosViewModel::setShowsImportBanner(bool shows)
{
    if (m_showsImportBanner == shows)
        return;
    m_showsImportBanner = shows;
    emit showsImportBannerChanged();
}

// Sections come out in the order of their oldest photo. Photos of 3 May in album A, 5 May without
// album and 9 May in album A give two sections: A's with two photos, then the one without album.
std::vector<PhotosViewModel::Section> PhotosViewModel::sections(const Items& items, const SidebarSelection& selection)
{
    // Prepared once for all photos. A search of spaces only becomes empty and filters nothing.
    const QString query = UnicodeText::trimSpaces(m_searchText).toLower();
    Items shown;
    for (const auto& item : items) {
        // The cheap test goes first, so names are opened only for photos in the chosen part, and
        // only while there is something to search for.
        if (passesSelection(*item, selection)
            && (query.isEmpty() || m_textCache.searchTextContains(item->encryptedName, query)))
            shown.push_back(item);
    }
    // Photos created at the same moment follow their import order number; if that is equal too,
    // the stable sort keeps the order they were passed in.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        if (a->createdAt != b->createdAt)
            return a->createdAt < b->createdAt;
        return a->order < b->order;
    });

    const QLocale locale;
    const bool albumShown = selection.kind() == SidebarSelection::Kind::group;
    std::vector<Section> result;
    QHash<QString, std::size_t> sectionAt;
    for (const auto& item : shown) {
        // The month is the local one: a photo made on 31 May at 23:00 UTC is listed under June
        // where the clock is two hours ahead.
        const QString month = locale.toString(item->createdAt.toDateTime().toLocalTime().date(), u"MMMM yyyy");
        // Built from the album's id and not its name, so two albums with the same name keep
        // separate sections.
        const QString key = (item->album ? UuidText::format(item->album->id) : QStringLiteral("-")) + u'|' + month;
        auto found = sectionAt.constFind(key);
        if (found == sectionAt.cend()) {
            QString title = month;
            // Within a single album its name would repeat in every title, so only the month is
            // given there.
            if (!albumShown && item->album)
                title = m_textCache.text(item->album->encryptedName) + QStringLiteral(" \u00B7 ") + month;
            // The size is read before the section is appended, so it is the new section's index.
            // Indexes stay valid when the vector grows, which pointers to sections would not.
            found = sectionAt.insert(key, result.size());
            result.push_back({ key, title, {} });
        }
        result[*found].items.push_back(item);
    }
    return result;
}

// Selected ids that match none of the given photos are passed over.
PhotosViewModel::Items PhotosViewModel::selectedItems(const Items& items) const
{
    Items selected;
    std::copy_if(items.begin(), items.end(), std::back_inserter(selected),
                 [this](const auto& item) { return m_selection.contains(item->id); });
    return selected;
}

void PhotosViewModel::select(const PhotoItem& item, bool toggling)
{
    if (!toggling) {
        setSelection({ item.id });
        return;
    }
    // Works on a copy, so that setSelection() can compare it with the old set and announce the
    // change.
    QSet<QUuid> selection = m_selection;
    if (!selection.remove(item.id))
        selection.insert(item.id);
    setSelection(selection);
}

// The image is returned by value and stays usable after the cache evicts its entry.
QImage PhotosViewModel::cachedThumbnail(const PhotoItem& item)
{
    const Thumbnail* kept = m_thumbnails.object(item.thumbnailFileName);
    return kept ? kept->image : QImage();
}

void PhotosViewModel::keepThumbnail(const QString& baseName, const QImage& image, bool reduced)
{
    if (image.isNull())
        return;
    // The cost is the pixel size in bytes. The cache owns the entry from here and deletes it at
    // once if it alone exceeds the limit, so the pointer must not be used afterwards.
    m_thumbnails.insert(baseName, new Thumbnail { image, reduced }, qsizetype(image.sizeInBytes()));
}

QFuture<void> PhotosViewModel::loadThumbnail(const PhotoItem& item, int largestSide,
                                             std::shared_ptr<const std::atomic_bool> cancelled)
{
    const QString baseName = item.thumbnailFileName;
    if (const Thumbnail* kept = m_thumbnails.object(baseName)) {
        const int side = std::max(kept->image.width(), kept->image.height());
        // A thumbnail kept at its stored size serves any cell. A reduced one of 300 by 200 serves
        // a cell of 300 pixels, but one of 600 has it opened again.
        if (!kept->reduced || side >= largestSide)
            return QtFuture::makeReadyFuture();
    }
    // Read once, so the worker opens the file with the very key checked here.
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    if (!key)
        return QtFuture::makeReadyFuture();
    return WorkerTask::runWhileCurrent(
        this, m_thumbnailGuard, m_thumbnailGuard.current(),
        [baseName, key, largestSide, cancelled = std::move(cancelled)] {
            // Looked at only once, before the file is read; a load past this point runs to its
            // end.
            if (cancelled && cancelled->load())
                return OpenedThumbnail();
            std::optional<QByteArray> jpeg = openedPhotoFile(baseName, true, *key);
            if (!jpeg)
                return OpenedThumbnail();
            // The stored size tells whether decoding loses detail: 600 by 400 brought down to 300
            // counts as reduced, while a limit of 600 does not.
            const QSize stored = imagePixelSize(*jpeg).toSize();
            OpenedThumbnail opened { ImageCoding::decodeFitted(*jpeg, largestSide),
                                     std::max(stored.width(), stored.height()) > largestSide };
            secureWipe(*jpeg);
            return opened;
        },
        [this, baseName](WorkerOutcome<OpenedThumbnail> outcome) {
            if (outcome.failed() || outcome.value().image.isNull())
                return;
            // Kept before the signal goes out, so that a slot repainting its cell finds the image
            // through cachedThumbnail().
            keepThumbnail(baseName, outcome.value().image, outcome.value().reduced);
            ++m_thumbnailGeneration;
            emit thumbnailGenerationChanged();
        });
}

QFuture<QImage> PhotosViewModel::loadFullImage(const PhotoItem& item, const QSize& screenPixels)
{
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    // A size without width or height gives the decoder no usable limits.
    if (!key || screenPixels.isEmpty())
        return QtFuture::makeReadyFuture(QImage());
    // The worker touches no member and no record, only its own copies.
    return QtConcurrent::run([baseName = item.imageFileName, key, screenPixels] {
        std::optional<QByteArray> bytes = openedPhotoFile(baseName, false, *key);
        if (!bytes)
            return QImage();
        // Wipes the plaintext on every way out, also when decoding throws.
        const auto wipe = qScopeGuard([&bytes] { secureWipe(*bytes); });
        // Two limits apply: for a screen of 1920 by 1080 the longest side is 1920 and the total
        // 2,073,600 pixels. The side alone would let a square picture reach 3,686,400. The product
        // is formed in 64 bits so that it cannot overflow an int.
        try {
            // The imported bytes as they came: decoded in the guarded child, within the screen.
            return GuardedDecoder::decodeImage(*bytes, std::max(screenPixels.width(), screenPixels.height()),
                                               qint64(screenPixels.width()) * screenPixels.height());
        } catch (...) {
            return QImage();
        }
    });
}

// Settles the album and the first order number here, then hands the work to PhotoImportRun. If the
// records cannot be fetched, the error is reported and no import starts.
QFuture<void> PhotosViewModel::importPhotos(std::vector<PhotoSource> sources, const std::optional<QString>& albumID,
                                            ModelContext& context)
{
    if (sources.empty())
        return QtFuture::makeReadyFuture();
    std::shared_ptr<PhotoAlbum> album;
    qint64 firstOrder = 0;
    try {
        const auto photos = context.fetch<PhotoItem>();
        const auto albums = context.fetch<PhotoAlbum>();
        if (albumID) {
            const auto found = std::find_if(albums.begin(), albums.end(), [&albumID](const auto& candidate) {
                return UuidText::format(candidate->id) == *albumID;
            });
            // An id that matches no album leaves the pointer null, and the photos are imported
            // without one.
            if (found != albums.end())
                album = *found;
        }
        // One past the highest number in use, trashed photos included: 0, 1 and 5 give 6, and an
        // empty library gives 0.
        for (const auto& photo : photos)
            firstOrder = std::max(firstOrder, photo->order + 1);
    } catch (const std::exception& error) {
        report(error, QCoreApplication::translate("PhotoImport", "Failed to import photos:") + u' ');
        return QtFuture::makeReadyFuture();
    }
    return PhotoImportRun::start(*this, std::move(sources), std::move(album), firstOrder, context);
}

void PhotosViewModel::startBanner()
{
    // A banner already waiting for an earlier import keeps its time.
    if (m_bannerTask->isActive())
        return;
    m_bannerTask->start(bannerDelay, [this] {
        // Checked when the time is up, since the import the timer was started for may have ended
        // by then.
        if (m_importProgress)
            setShowsImportBanner(true);
    });
}

// Stops the timer first, so an import shorter than the delay never flashes a banner.
void PhotosViewModel::finishImport()
{
    m_bannerTask->stop();
    setImportProgress(std::nullopt);
    setShowsImportBanner(false);
}

QString PhotosViewModel::defaultPhotoName(qsizetype position, qsizetype count)
{
    const QDateTime now = Clock::now().toDateTime().toLocalTime();
    QString name = DateStyle::abbreviated(now.date()) + QStringLiteral(", ")
        + QLocale().toString(now.time(), QLocale::ShortFormat);
    // Photos of one import can share the same date and time, so the number tells them apart:
    // position 0 of 3 ends in " (1)".
    if (count >= 2)
        name += QStringLiteral(" (%1)").arg(position + 1);
    return name;
}

// Unlike the trash methods, this leaves the selection as it is.
void PhotosViewModel::moveToAlbum(const Items& items, const std::shared_ptr<PhotoAlbum>& album, ModelContext& context)
{
    for (const auto& item : items)
        item->album = album;
    save(context);
}

void PhotosViewModel::rename(const std::shared_ptr<PhotoItem>& item, const QString& name, ModelContext& context)
{
    // Longer than a name holds, from wherever it came: refused as the name field refuses it.
    if (name.size() > PasteLimit::maxNameLength) {
        // Returns before the record is touched, so nothing is saved either.
        setErrorMessage(PasteLimit::refusal(PasteLimit::maxNameLength));
        return;
    }
    try {
        // If sealing throws, the assignment does not happen and the record is unchanged.
        item->encryptedName = encryptString(name);
    } catch (const std::exception&) {
        // Locked: the old name stays.
    }
    save(context);
}

QFuture<void> PhotosViewModel::exportPhotos(const Items& items, const QString& folder)
{
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    if (!key)
        return QtFuture::makeReadyFuture();
    // Names are opened here because the text cache belongs to the main thread; the worker gets
    // plain strings, each paired with its file's base name.
    std::vector<std::pair<QString, QString>> photos;
    for (const auto& item : items)
        photos.emplace_back(item->imageFileName, m_textCache.text(item->encryptedName));
    return WorkerTask::run(
        this,
        [photos = std::move(photos), key, folder] {
            for (const auto& [baseName, name] : photos) {
                std::optional<QByteArray> bytes = openedPhotoFile(baseName, false, *key);
                if (!bytes)
                    continue;
                const auto wipe = qScopeGuard([&bytes] { secureWipe(*bytes); });
                // The extension is taken from the opened bytes. A throw here leaves the loop:
                // later photos are not written, those already written stay.
                PhotoExport::writeNewFile(folder, name, PhotoExport::imageExtension(*bytes), *bytes);
            }
        },
        [this](WorkerOutcome<void> outcome) {
            if (outcome.failed()) {
                // The worker's error arrives as a stored exception and has to be rethrown to get
                // at the description that report() needs.
                try {
                    std::rethrow_exception(outcome.error());
                } catch (const std::exception& error) {
                    report(error);
                }
            }
        });
}

void PhotosViewModel::moveToTrash(const Items& items, ModelContext& context)
{
    // Only the time is set; album and files stay, so restore() just has to clear it again.
    for (const auto& item : items)
        item->deletedAt = Clock::now();
    save(context);
    removeFromSelection(items);
}

void PhotosViewModel::restore(const Items& items, ModelContext& context)
{
    for (const auto& item : items)
        item->deletedAt.reset();
    save(context);
    removeFromSelection(items);
}

void PhotosViewModel::deletePermanently(const Items& items, ModelContext& context)
{
    // The names are copied before the records are removed, because they are needed after the save.
    std::vector<std::pair<QString, QString>> files;
    for (const auto& item : items) {
        files.emplace_back(item->imageFileName, item->thumbnailFileName);
        context.remove(item);
    }
    // After a failed save the rollback brings the records back, and they still need their files.
    if (save(context)) {
        const auto removeFile = [](const QString& baseName, bool thumbnail) {
            // Caught for each file, so one unusable name does not keep the others from being
            // removed.
            try {
                QFile::remove(photoFileURL(baseName, thumbnail));
            } catch (const std::exception&) {
                // A name that is no plain file name names no file of ours.
            }
        };
        for (const auto& [image, thumbnail] : files) {
            removeFile(image, false);
            removeFile(thumbnail, true);
        }
    }
    removeFromSelection(items);
}

// Sets the reduced selection in one go, so selectionChanged is emitted at most once, and not at
// all when none of the photos was selected.
void PhotosViewModel::removeFromSelection(const Items& items)
{
    QSet<QUuid> selection = m_selection;
    for (const auto& item : items)
        selection.remove(item->id);
    setSelection(selection);
}

bool PhotosViewModel::save(ModelContext& context)
{
    try {
        context.save();
        return true;
    } catch (const std::exception& error) {
        // Rolled back before reporting, so whoever reacts to the message already sees the records
        // as they were.
        context.rollback();
        report(error);
        return false;
    }
}

// A message equal to the one still set is not announced again; it has to be cleared before the
// same failure can show a second time.
void PhotosViewModel::report(const std::exception& error, const QString& prefix)
{
    setErrorMessage(prefix + Error::describe(error, metaObject()->className()));
}
