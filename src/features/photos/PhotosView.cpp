/*
 * Shows the photo library as a sectioned grid with a toolbar, import, selection, drag and drop and
 * a viewer. Data runs one way: fetch reads photos and albums from the model context, and rebuild
 * filters them through the view model into the grid, the labels and the overlays. User input
 * mostly changes the view model, whose signals come back to slots here that redraw, open or close
 * something. Shared state is the fetched lists, the visible subset with its lookup by id, and the
 * running thumbnail loads. Being shown or hidden decides whether this screen owns the toolbar and
 * the focused vault actions.
 */
#include "features/photos/PhotosView.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/ContentUnavailableView.h"
#include "app/layout/ErrorAlert.h"
#include "app/layout/ScreenToolbar.h"
#include "app/layout/TrashHeader.h"
#include "app/layout/grid/SectionedGridView.h"
#include "app/shell/link/SendToPhoneMenu.h"
#include "common/Error.h"
#include "common/UuidText.h"
#include "features/photos/PhotoCell.h"
#include "features/photos/PhotoImportBanner.h"
#include "features/photos/PhotoSelectionBar.h"
#include "features/photos/PhotoViewerSheet.h"
#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QSlider>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>

namespace {

constexpr int headerMargin = 20;
constexpr int searchFieldWidth = 220;
constexpr int sliderWidth = 110;
// Room under the grid for the selection bar while photos are selected.
constexpr qreal selectionBarRoom = 60;
constexpr int bannerMilliseconds = 250;

// Keeps the order of the URLs and leaves out remote ones: two file URLs and one web URL give a
// list of two. An empty list means the data holds no local file.
QList<QUrl> localFiles(const QMimeData& data)
{
    QList<QUrl> files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

// Looked up by type alone, so that a drag hovering over the grid copies no bytes.
bool holdsImageData(const QMimeData& data)
{
    const QStringList formats = data.formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& format) { return format.startsWith(QLatin1String("image/")); });
}

} // namespace

// Without settings passed in, the standard ones are used. The order matters: widgets and actions
// first, then the signal connections, then applyColours and reload. Those two touch the labels,
// the menu actions, the grid and the overlays, and an error in the first fetch must find showAlert
// already connected.
PhotosView::PhotosView(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent,
                       Settings* settings, std::unique_ptr<OneShotTimer> bannerTimer)
    : QWidget(parent)
    , m_app(environment.app)
    , m_services(environment.services)
    , m_context(environment.context)
    , m_settings(settings ? *settings : Settings::standard())
    , m_selection(selection)
    , m_viewModel(std::move(bannerTimer))
    , m_sources(m_viewModel, environment.context, selection)
    , m_toolBar(environment.toolBar)
{
    setObjectName(QStringLiteral("PhotosView"));

    // Title and count over the grid.
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(headerMargin, 16, headerMargin, 4);
    titles->setSpacing(1);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(systemFont(20, QFont::DemiBold));
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(systemFont(12));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);

    m_trashHeader = new TrashHeader(true, [this] {
        PhotosViewModel::Items deleted;
        // All of "Recently Deleted", also what the search hides.
        std::copy_if(m_items.begin(), m_items.end(), std::back_inserter(deleted),
                     [](const auto& item) { return item->deletedAt.has_value(); });
        m_viewModel.deletePermanently(deleted, m_context);
    });
    m_trashHeader->setContentsMargins(8, 0, 8, 0);
    m_trashHeader->hide();

    m_grid = new SectionedGridView;
    m_grid->setObjectName(QStringLiteral("photoGrid"));
    // The keys handled in eventFilter arrive only while the grid has the focus, so it must take it
    // by click as well as by Tab.
    m_grid->setFocusPolicy(Qt::StrongFocus);
    m_grid->setCellWidth(m_settings.real(SettingsKey::photosThumbnailSize));
    m_grid->installEventFilter(this);
    // Painting reads the cache and starts no load; loadVisibleThumbnails does that. A key without
    // a visible photo is skipped.
    m_grid->setCellPainter([this](QPainter& painter, const SectionedGridView::Cell& cell) {
        if (const auto item = visibleItem(cell.key))
            PhotoCell { m_viewModel.cachedThumbnail(*item), cell.selected }.paint(painter, cell.rect);
    });
    m_grid->setCellAccessibleName([this](const QUuid& key) {
        const auto item = visibleItem(key);
        return item ? m_viewModel.textCache().text(item->encryptedName) : QString();
    });
    m_grid->setDropTarget(
        [](const QMimeData& data) {
            // Files are highlighted also where they will be refused.
            return !localFiles(data).isEmpty() || holdsImageData(data);
        },
        [this](const QMimeData& data) { return drop(data); });
    connect(m_grid, &SectionedGridView::clicked, this, &PhotosView::cellClicked);
    // Sets just the id; the change signal leads to followViewerID, which opens the sheet.
    connect(m_grid, &SectionedGridView::doubleClicked, this,
            [this](const QUuid& key) { m_viewModel.setViewerItemID(key); });
    connect(m_grid, &SectionedGridView::emptySpaceClicked, this, [this] {
        m_anchor.reset();
        m_viewModel.setSelection({});
    });
    connect(m_grid, &SectionedGridView::contextMenuRequested, this, &PhotosView::showContextMenu);
    connect(m_grid, &SectionedGridView::dragRequested, this, &PhotosView::dragOut);
    connect(m_grid, &SectionedGridView::visibleKeysChanged, this, [this] { loadVisibleThumbnails(); });

    m_emptyState = new ContentUnavailableView(QString(), QString(), std::nullopt);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    m_emptyAction = new BrandCapsuleButton(tr("Import Photos…"), true);
    m_emptyAction->setObjectName(QStringLiteral("emptyStateAction"));
    connect(m_emptyAction, &QAbstractButton::clicked, this, [this] { m_viewModel.setPhotosPickerPresented(true); });
    // Over the grid, centred in it, and a child of it: clicks and drops around the texts still
    // reach the grid.
    m_emptyArea = new QWidget(m_grid->viewport());
    m_emptyArea->setObjectName(QStringLiteral("emptyStateArea"));
    auto* emptyLayout = new QVBoxLayout(m_emptyArea);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(m_emptyState);
    // The button's own rectangle includes its shadow, so the shadow's top margin is taken off to
    // leave 14 pixels between text and capsule. With a shadow margin of 4 the spacing would be 10,
    // and 10 + 4 = 14.
    emptyLayout->addSpacing(14 - BrandCapsuleButton::shadowMargins().top());
    emptyLayout->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
    m_grid->viewport()->installEventFilter(this);
    // The banner over the grid's top edge, the selection bar over its bottom edge.
    m_banner = new PhotoImportBanner(m_grid->viewport());
    m_banner->hide();
    m_bannerMotion = new QVariantAnimation(this);
    m_bannerMotion->setObjectName(QStringLiteral("importBannerMotion"));
    m_bannerMotion->setDuration(bannerMilliseconds);
    m_bannerMotion->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_bannerMotion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setBannerReveal(value.toReal()); });
    m_selectionBar = new PhotoSelectionBar(m_grid->viewport());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(titles);
    layout->addWidget(m_trashHeader);
    layout->addWidget(m_grid, 1);

    // The toolbar: the size slider, the import menu, the search field.
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("thumbnailSizeSlider"));
    // The range has to come before the value, since a slider clamps its value to the range it has
    // at that moment.
    m_slider->setRange(int(SectionedGridView::minimumCellWidth), int(SectionedGridView::maximumCellWidth));
    // Set before valueChanged is connected, so placing the handle does not write the rounded width
    // back to the settings.
    m_slider->setValue(int(std::lround(m_grid->cellWidth())));
    m_slider->setFixedWidth(sliderWidth);
    m_slider->setToolTip(tr("Thumbnail size"));
    m_slider->setAccessibleName(tr("Thumbnail size"));
    connect(m_slider, &QSlider::valueChanged, this, &PhotosView::setCellWidth);
    auto* sliderAction = new QWidgetAction(this);
    sliderAction->setDefaultWidget(m_slider);
    m_sliderAction = sliderAction;

    m_importMenu = new QMenu(this);
    m_importMenu->setObjectName(QStringLiteral("importMenu"));
    m_fromPictures
        = m_importMenu->addAction(tr("From Pictures…"), this, [this] { m_viewModel.setPhotosPickerPresented(true); });
    m_fromFiles
        = m_importMenu->addAction(tr("From Files…"), this, [this] { m_viewModel.setFileImporterPresented(true); });
    m_importAction = new QAction(tr("Import"), this);
    m_importAction->setToolTip(tr("Import photos"));
    m_importAction->setMenu(m_importMenu);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("photoSearch"));
    m_search->setPlaceholderText(tr("Search photos"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(searchFieldWidth);
    connect(m_search, &QLineEdit::textChanged, &m_viewModel, &PhotosViewModel::setSearchText);

    connect(&m_viewModel, &PhotosViewModel::searchTextChanged, this, [this] {
        // Typing comes back here through setSearchText with the same text. Setting it again would
        // move the cursor to the end of the field, so the field is written only when the text was
        // changed elsewhere.
        if (m_search && m_search->text() != m_viewModel.searchText())
            m_search->setText(m_viewModel.searchText());
        // False here, as a new search filters the photos already fetched; the save and rollback
        // handlers below pass true because the stored photos may have changed.
        m_reload.schedule(false);
    });
    connect(&m_viewModel, &PhotosViewModel::selectionChanged, this, &PhotosView::showSelectedPhotos);
    // A changed thumbnail needs a repaint and no rebuild: the cell painter asks the cache again.
    // The viewport is updated because that is where a scroll area draws its content.
    connect(&m_viewModel, &PhotosViewModel::thumbnailGenerationChanged, m_grid->viewport(),
            qOverload<>(&QWidget::update));
    connect(&m_viewModel, &PhotosViewModel::viewerItemIDChanged, this, &PhotosView::followViewerID);
    connect(&m_viewModel, &PhotosViewModel::errorMessageChanged, this, &PhotosView::showAlert);
    connect(&m_viewModel, &PhotosViewModel::photosPickerPresentedChanged, this, &PhotosView::followPicturesFlag);
    connect(&m_viewModel, &PhotosViewModel::fileImporterPresentedChanged, this, &PhotosView::followFilesFlag);
    connect(&m_viewModel, &PhotosViewModel::importProgressChanged, this, [this] {
        updateBanner();
        updateEmptyState();
    });
    connect(&m_viewModel, &PhotosViewModel::showsImportBannerChanged, this, &PhotosView::updateBanner);
    connect(&m_context, &ModelContext::didSave, this, [this] { m_reload.schedule(true); });
    connect(&m_context, &ModelContext::didRollback, this, [this] { m_reload.schedule(true); });
    connect(&Appearance::shared(), &Appearance::changed, this, &PhotosView::applyColours);

    applyColours();
    reload();
}

PhotosView::~PhotosView()
{
    // The shared object would otherwise keep offering the actions of a screen that is gone.
    FocusedVaultActions::shared().withdraw(this);
    // The grid paints through this screen's parts: none of its signals may reach them now.
    m_grid->disconnect(this);
    // Members of this class are destroyed before QObject drops its connections, so a save or
    // rollback in between would reach a dead m_reload.
    disconnect(&m_context, nullptr, this, nullptr);
    // Each flag is shared with the load it was passed to, so setting it tells a load still running
    // to stop. Nothing here waits for the loads to end.
    for (const ThumbnailLoad& load : std::as_const(m_thumbnailLoads))
        *load.cancelled = true;
    // Created without a parent, unlike the widgets placed in the layout, so it is deleted
    // explicitly.
    delete m_search;
}

// The returned callback holds a plain pointer to the view and must not be called after the view is
// deleted.
SectionScreen PhotosView::make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
{
    auto* view = new PhotosView(environment, selection, parent);
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

// Filters the lists already in memory again, without a fetch, because m_items holds the photos of
// every selection. The import sources get the new selection too, before the rebuild.
void PhotosView::setSelection(const SidebarSelection& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    m_sources.setSelection(selection);
    rebuild();
}

void PhotosView::reload()
{
    m_reload.fetched();
    fetch();
    rebuild();
}

// Fills both lists or neither. If the albums fail after the photos were read, both are cleared, so
// the rebuild that follows in reload shows an empty grid and not half of the data. The message
// reaches the user through the view model and showAlert.
void PhotosView::fetch()
{
    try {
        m_items = m_context.fetch<PhotoItem>();
        m_albums = m_context.fetch<PhotoAlbum>();
        // Stable, so albums with the same order value keep the sequence in which they were
        // fetched.
        std::stable_sort(m_albums.begin(), m_albums.end(),
                         [](const auto& a, const auto& b) { return a->order < b->order; });
    } catch (const std::exception& error) {
        m_items.clear();
        m_albums.clear();
        m_viewModel.setErrorMessage(Error::describe(error, "PhotosView"));
    }
}

// Derives everything on screen from m_items and the current selection. Run it after either of them
// or the search text changes, else the grid, the counts, the open viewer and the selection bar
// disagree.
void PhotosView::rebuild()
{
    m_reload.rebuilt();
    std::vector<PhotosViewModel::Section> sections = m_viewModel.sections(m_items, m_selection);
    // m_visible keeps grid order, for ranges and the viewer, and m_visibleByID finds a photo by
    // key. Both are filled together and before setSections, since the grid's painter, accessible
    // names and visible-key signal look photos up here.
    m_visible.clear();
    m_visibleByID.clear();
    std::vector<SectionedGridView::Section> gridSections;
    gridSections.reserve(sections.size());
    qint64 bytes = 0;
    for (const PhotosViewModel::Section& section : sections) {
        SectionedGridView::Section shown { section.title, {} };
        shown.keys.reserve(section.items.size());
        for (const auto& item : section.items) {
            shown.keys.push_back(item->id);
            m_visible.push_back(item);
            m_visibleByID.insert(item->id, item);
            bytes += item->byteCount;
        }
        gridSections.push_back(std::move(shown));
    }
    m_grid->setSections(std::move(gridSections));

    m_title->setText(isInTrash() ? tr("Recently Deleted") : tr("Photos"));
    const QString size = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // One photo has its own text because, without a translation loaded, %n only inserts the number
    // and would give "1 photos". The size covers the shown photos in powers of 1000, so 2,400,000
    // bytes read as 2.4 MB in an English locale.
    const int count = int(m_visible.size());
    m_subtitle->setText(count == 1 ? tr("1 photo · %1 encrypted").arg(size)
                                   : tr("%n photos · %1 encrypted", nullptr, count).arg(size));
    m_trashHeader->setVisible(isInTrash());
    m_trashHeader->setEmpty(m_visible.empty());
    // An open viewer gets the new list as well, so that it does not step through photos that are
    // no longer shown.
    if (m_viewer)
        m_viewer->setItems(m_visible);
    updateEmptyState();
    showSelectedPhotos();
    loadVisibleThumbnails();
}

// Null for a key that is not in the current rebuild, for instance a photo just filtered out.
// Callers check for that and do nothing.
std::shared_ptr<PhotoItem> PhotosView::visibleItem(const QUuid& id) const
{
    return m_visibleByID.value(id);
}

PhotosViewModel::Items PhotosView::selectedItems() const
{
    return m_viewModel.selectedItems(m_visible);
}

// Runs after a change of selection and after a rebuild, because either can alter which selected
// photos are shown. The grid gets the raw selection, while the room below, the bar and the
// published actions go by selectedItems, which works from the visible photos.
void PhotosView::showSelectedPhotos()
{
    m_grid->setSelectedKeys(m_viewModel.selection());
    QMarginsF insets = m_grid->contentInsets();
    // Computed from the base inset each time and not added to the present one, so repeated calls
    // do not make the bottom margin grow.
    insets.setBottom(SectionedGridView::contentInset + (selectedItems().empty() ? 0 : selectionBarRoom));
    m_grid->setContentInsets(insets);
    updateSelectionBar();
    publishActions();
}

VaultActions PhotosView::vaultActions()
{
    VaultActions actions;
    // The actions are handed to a shared object and may be called late. The guarded pointer turns
    // them into no-ops once the view is deleted.
    QPointer<PhotosView> self(this);
    actions.newItem = [self] {
        if (self)
            self->m_viewModel.setPhotosPickerPresented(true);
    };
    actions.importFiles = [self] {
        if (self)
            self->m_viewModel.setFileImporterPresented(true);
    };
    // A snapshot: the action trashes the photos selected when it was published. showSelectedPhotos
    // publishes again after a change, which keeps the snapshot current. In "Recently Deleted", or
    // with nothing selected, moveToTrash stays at its default.
    PhotosViewModel::Items selected = selectedItems();
    if (!isInTrash() && !selected.empty()) {
        actions.moveToTrash = [self, selected] {
            if (self)
                self->m_viewModel.moveToTrash(selected, self->m_context);
        };
    }
    return actions;
}

// A hidden screen still rebuilds after a save. Without the check it would then replace the actions
// of the screen in front; showEvent publishes them once it is visible again.
void PhotosView::publishActions()
{
    if (isVisible())
        FocusedVaultActions::shared().publish(this, vaultActions());
}

void PhotosView::trashSelection()
{
    if (!isInTrash())
        m_viewModel.moveToTrash(selectedItems(), m_context);
}

// A plain click selects one photo, Ctrl goes through the view model's select, and Shift selects a
// range from the anchor. Plain and Ctrl clicks move the anchor; a range leaves it alone.
void PhotosView::cellClicked(const QUuid& key, Qt::KeyboardModifiers modifiers)
{
    const auto item = visibleItem(key);
    if (!item)
        return;
    const bool toggling = modifiers & Qt::ControlModifier;
    // Gives end when there is no anchor, or when its photo is not shown now, for instance because
    // of a search. A Shift click then acts like a click without Shift and sets a new anchor.
    const auto from = std::find_if(m_visible.begin(), m_visible.end(),
                                   [this](const auto& shown) { return m_anchor && shown->id == *m_anchor; });
    if ((modifiers & Qt::ShiftModifier) && from != m_visible.end()) {
        // The photos from the anchor to this one in grid order, added with Ctrl, else in place of
        // the selection; the anchor stays for the next range.
        const auto to = std::find(m_visible.begin(), m_visible.end(), item);
        // The click may lie before the anchor, so the ends are ordered first. With the anchor at
        // index 5 and a click at index 2, the loop runs from 2 to 5 and inserts four photos, both
        // ends included. The clicked photo is in m_visible, as visibleItem has just found it, so
        // neither end is past the list.
        const auto [first, last] = std::minmax(from, to);
        QSet<QUuid> selection = toggling ? m_viewModel.selection() : QSet<QUuid>();
        for (auto shown = first; shown <= last; ++shown)
            selection.insert((*shown)->id);
        m_viewModel.setSelection(selection);
        return;
    }
    if (toggling)
        m_viewModel.select(*item, true);
    else
        m_viewModel.setSelection({ key });
    m_anchor = key;
}

// Replaces the selection with the shown photos, so those hidden by a search or lying outside the
// sidebar selection are not included.
void PhotosView::selectAllShown()
{
    QSet<QUuid> selection;
    for (const auto& item : m_visible)
        selection.insert(item->id);
    m_viewModel.setSelection(selection);
}

// The text put on the drag is neither a file nor image data, so letting go over this same grid
// does not import the photo again.
void PhotosView::dragOut(const QUuid& key)
{
    const auto item = visibleItem(key);
    if (!item)
        return;
    // Only this photo travels, as its id: the sidebar's albums and "Other" take it.
    auto* data = new QMimeData;
    data->setText(UuidText::format(key));
    auto* drag = new QDrag(m_grid);
    drag->setMimeData(data);
    // Takes what the cache has and does not wait for a load; without a thumbnail the drag has no
    // picture of its own. The scaling keeps the proportions, so 400 × 300 becomes 64 × 48.
    const QImage thumbnail = m_viewModel.cachedThumbnail(*item);
    if (!thumbnail.isNull())
        drag->setPixmap(QPixmap::fromImage(thumbnail.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// Local files take precedence over image data, and if the selection does not accept files the drop
// is refused even when the data also holds an image. A picture dragged with only a web URL has no
// local file and goes by its image data. True means the data was handed to the import sources, not
// that the import succeeded.
bool PhotosView::drop(const QMimeData& data)
{
    const QList<QUrl> files = localFiles(data);
    if (!files.isEmpty()) {
        if (!m_sources.acceptsFileDrop())
            return false;
        m_sources.importFileURLs(files);
        return true;
    }
    if (!holdsImageData(data))
        return false;
    m_sources.importItemProviders(data);
    return true;
}

// Shares the rules of drop, including the refusal of files, and returns false when the clipboard
// offers no data.
bool PhotosView::paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && drop(*data);
}

void PhotosView::setCellWidth(int width)
{
    m_settings.setValue(SettingsKey::photosThumbnailSize, double(width));
    m_grid->setCellWidth(width);
    // Larger cells want larger thumbnails than those opened so far.
    loadVisibleThumbnails(true);
}

// Brings the running loads in line with what the grid shows. The first pass cancels and forgets
// loads that scrolled out of view, or all of them after a size change, whose results would be too
// small or too large. The second starts loads for the visible photos.
void PhotosView::loadVisibleThumbnails(bool sizeChanged)
{
    const QList<QUuid> keys = m_grid->visibleKeys();
    const QSet<QUuid> onScreen(keys.cbegin(), keys.cend());
    for (auto load = m_thumbnailLoads.begin(); load != m_thumbnailLoads.end();) {
        if (sizeChanged || !onScreen.contains(load.key())) {
            *load->cancelled = true;
            load = m_thumbnailLoads.erase(load);
        } else {
            ++load;
        }
    }
    const QSizeF cell = m_grid->cellSize();
    // The longer side of the cell in device pixels, rounded up so the thumbnail is not stretched:
    // 125 at a ratio of 1.25 is 156.25, which gives 157.
    const int side = int(std::ceil(std::max(cell.width(), cell.height()) * m_grid->devicePixelRatioF()));
    for (const QUuid& key : keys) {
        const auto item = visibleItem(key);
        const auto running = m_thumbnailLoads.constFind(key);
        // A photo whose load is still running is left alone. A finished entry does not block:
        // loadThumbnail is called again and the insert below replaces the entry.
        if (!item || (running != m_thumbnailLoads.cend() && !running->done.isFinished()))
            continue;
        // The same flag goes to the load and into the map; that is how a later pass or the
        // destructor can stop it. It is moved into the map only after the call has received it.
        auto cancelled = std::make_shared<std::atomic_bool>(false);
        QFuture<void> done = m_viewModel.loadThumbnail(*item, side, cancelled);
        m_thumbnailLoads.insert(key, { std::move(cancelled), std::move(done) });
    }
}

// A search outranks the trash text, so a search without results in "Recently Deleted" reads as no
// results. The import button appears only in the last case. Overlays are placed at the end because
// the new texts can change the height.
void PhotosView::updateEmptyState()
{
    // Hidden as soon as an import has progress, even while no photo has arrived yet.
    const bool shown = m_visible.empty() && !m_viewModel.importProgress();
    m_emptyArea->setVisible(shown);
    if (!shown)
        return;
    // As typed: a search of spaces alone that finds nothing is still a search.
    if (!m_viewModel.searchText().isEmpty()) {
        m_emptyState->setTitle(ContentUnavailableView::noResultsTitle(m_viewModel.searchText()));
        m_emptyState->setSystemImage(QStringLiteral("magnifyingglass"));
        m_emptyState->setDescription(tr("Check the spelling or try a new search."));
        m_emptyAction->hide();
    } else if (isInTrash()) {
        m_emptyState->setTitle(tr("Recently Deleted Is Empty"));
        m_emptyState->setSystemImage(QStringLiteral("trash"));
        m_emptyState->setDescription(std::nullopt);
        m_emptyAction->hide();
    } else {
        m_emptyState->setTitle(tr("No Photos"));
        m_emptyState->setSystemImage(QStringLiteral("photo.on.rectangle"));
        m_emptyState->setDescription(
            tr("Import pictures or drop image files here. Each one is encrypted on this computer."));
        m_emptyAction->show();
    }
    placeOverlays();
}

// Called for each change of progress, so the numbers are renewed every time while the motion
// starts only when the target flips. On the way out the numbers stay untouched, and the banner
// leaves with the last ones it had.
void PhotosView::updateBanner()
{
    const std::optional<PhotosViewModel::ImportProgress>& progress = m_viewModel.importProgress();
    const bool shown = m_viewModel.showsImportBanner() && progress;
    if (shown) {
        m_banner->setProgress(progress->completed, progress->total);
        m_banner->show();
        m_banner->raise();
        placeOverlays();
    }
    const qreal target = shown ? 1 : 0;
    if (target == m_bannerTarget)
        return;
    m_bannerTarget = target;
    m_bannerMotion->stop();
    // A jump straight to the target; the animation was stopped above, so it cannot overwrite this
    // value afterwards.
    if (Appearance::shared().reduceMotion() || !isVisible()) {
        setBannerReveal(target);
        return;
    }
    // Starts from the present position and not from 0 or 1. An import that ends while the banner
    // is at 0.4 slides back from 0.4 without a jump.
    m_bannerMotion->setStartValue(m_bannerReveal);
    m_bannerMotion->setEndValue(target);
    m_bannerMotion->start();
}

void PhotosView::setBannerReveal(qreal reveal)
{
    m_bannerReveal = reveal;
    m_banner->setOpacity(reveal);
    placeOverlays();
    // The target is checked too, because a banner sliding in also begins at 0 and would be hidden
    // on its first step.
    if (reveal <= 0 && m_bannerTarget <= 0)
        m_banner->hide();
}

// Sets the geometry of the empty state and the banner by hand, since as children of the viewport
// they are in no layout. It must run again when the viewport, their contents or the reveal
// changes.
void PhotosView::placeOverlays()
{
    // As wide as its texts may grow, so that they wrap only where they must.
    const QRect viewport = m_grid->viewport()->rect();
    const int width = std::min(viewport.width(),
                               ContentUnavailableView::textMaximumWidth + 2 * int(SectionedGridView::contentInset));
    // Wrapped text gets taller as it gets narrower, so the height is asked for at the width just
    // chosen; it is cut to the viewport below.
    const int height
        = m_emptyArea->hasHeightForWidth() ? m_emptyArea->heightForWidth(width) : m_emptyArea->sizeHint().height();
    m_emptyArea->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                 QSize(width, std::min(height, viewport.height())), viewport));

    // In place its capsule lies a margin below the top edge; out of place, just above it.
    const QSize size = m_banner->sizeHint();
    const QMargins shadow = PhotoImportBanner::shadowMargins();
    const int capsuleHeight = size.height() - shadow.top() - shadow.bottom();
    // Reveal 0 gives minus the capsule's height and reveal 1 gives the margin. With a capsule 40
    // high and a margin of 12, 0 gives -40, 0.5 gives -14 and 1 gives 12. The shadow is taken off
    // afterwards, as the widget starts above its capsule by that much.
    const qreal capsuleTop = -capsuleHeight + m_bannerReveal * (capsuleHeight + PhotoImportBanner::topMargin);
    m_banner->setGeometry((viewport.width() - size.width()) / 2, int(std::lround(capsuleTop)) - shadow.top(),
                          size.width(), size.height());
}

// Keeps the dialog in step with the view model's flag in both directions: setting the flag opens
// it, clearing the flag rejects it, and closing it clears the flag. A flag set while the dialog is
// open changes nothing.
void PhotosView::followPicturesFlag()
{
    if (!m_viewModel.isPhotosPickerPresented()) {
        if (m_picturesDialog)
            m_picturesDialog->reject();
        return;
    }
    if (m_picturesDialog)
        return;
    QString folder = PhotoImportSources::picturesFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    m_picturesDialog = makeImageDialog(tr("Import from Pictures"), folder, QStringLiteral("picturesDialog"));
    // The pointer is cleared before the flag. Clearing the flag can lead back into this method,
    // which then finds no dialog and does not reject one that is already finishing. The same order
    // serves a rejection that began with the flag.
    connect(m_picturesDialog, &QFileDialog::finished, this, [this, dialog = m_picturesDialog.data()](int result) {
        if (m_picturesDialog == dialog)
            m_picturesDialog = nullptr;
        if (result == QDialog::Accepted)
            m_sources.importPickedFiles(dialog->selectedFiles());
        m_viewModel.setPhotosPickerPresented(false);
    });
    m_picturesDialog->open();
}

// Works like followPicturesFlag, with its own flag and dialog and the home folder as the starting
// place.
void PhotosView::followFilesFlag()
{
    if (!m_viewModel.isFileImporterPresented()) {
        if (m_filesDialog)
            m_filesDialog->reject();
        return;
    }
    if (m_filesDialog)
        return;
    m_filesDialog = makeImageDialog(tr("Import Files"), QDir::homePath(), QStringLiteral("filesDialog"));
    connect(m_filesDialog, &QFileDialog::finished, this, [this, dialog = m_filesDialog.data()](int result) {
        if (m_filesDialog == dialog)
            m_filesDialog = nullptr;
        if (result == QDialog::Accepted)
            m_sources.importPickedFiles(dialog->selectedFiles());
        m_viewModel.setFileImporterPresented(false);
    });
    m_filesDialog->open();
}

// The dialog deletes itself when closed, so one is made for each opening. Callers connect to
// finished before they call open, which returns at once and reports its result through that
// signal.
QFileDialog* PhotosView::makeImageDialog(const QString& title, const QString& folder, const QString& name)
{
    auto* dialog = new QFileDialog(this, title, folder, PhotoImportSources::imageFileFilter());
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// Dismissing the alert clears the message, and that change leads here again; the check for an
// empty message ends the round trip.
void PhotosView::showAlert()
{
    if (!m_viewModel.errorMessage())
        return;
    // A new message while the alert is open replaces the one it shows.
    if (m_alert) {
        m_alert->setText(*m_viewModel.errorMessage());
        return;
    }
    m_alert
        = ErrorAlert::open(this, *m_viewModel.errorMessage(), [this] { m_viewModel.setErrorMessage(std::nullopt); });
}

// Holds pointers into this view and a callback that uses it, so a menu built from it must not
// outlive the view. It is made anew for each use, which keeps the albums and the trash state
// current.
PhotoMenus::Scope PhotosView::menuScope()
{
    return { &m_viewModel,
             &m_context,
             m_albums,
             isInTrash(),
             PhotoMenus::chooseExportFolder,
             [this](QMenu* menu, const PhoneDragRequest& request, const std::optional<QImage>& picture) {
                 SendToPhoneMenu::addEntry(menu, { m_app, m_services, request, picture, std::nullopt });
             } };
}

// The viewer's counterpart of the dialog flags: an id opens the sheet, no id closes it. While a
// sheet is open a different id does not open a second one.
void PhotosView::followViewerID()
{
    const std::optional<QUuid>& id = m_viewModel.viewerItemID();
    if (!id) {
        if (m_viewer)
            m_viewer->done(QDialog::Rejected);
        return;
    }
    if (m_viewer)
        return;
    // The photos shown now, in grid order: a search narrows what the viewer steps through.
    auto* viewer = new PhotoViewerSheet(m_visible, m_viewModel, m_context, *id, this);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    // The pointer is cleared before the id, so the nested call to followViewerID finds no viewer
    // to close.
    connect(viewer, &QDialog::finished, this, [this, viewer] {
        if (m_viewer == viewer)
            m_viewer = nullptr;
        m_viewModel.setViewerItemID(std::nullopt);
    });
    m_viewer = viewer;
    viewer->open();
}

void PhotosView::showContextMenu(const QUuid& key, const QPoint& globalPosition)
{
    const auto item = visibleItem(key);
    if (!item)
        return;
    // A second request, say a right click on another photo, closes the earlier menu first so that
    // two are not open together.
    if (m_contextMenu)
        m_contextMenu->close();
    m_contextMenu = PhotoMenus::contextMenu(item, m_visible, menuScope(), this);
    m_contextMenu->setAttribute(Qt::WA_DeleteOnClose);
    m_contextMenu->popup(globalPosition);
}

void PhotosView::updateSelectionBar()
{
    m_selectionBar->setTargets(selectedItems(), menuScope());
}

// Watches the grid for its keys and the viewport for its size. The resize is passed on, while a
// key handled here is consumed, also when it has no effect, as Delete in "Recently Deleted".
bool PhotosView::eventFilter(QObject* watched, QEvent* event)
{
    // The grid can change size while this widget does not, for instance when the trash header
    // appears, so resizeEvent alone would leave the overlays misplaced.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        placeOverlays();
    if (watched == m_grid && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool remove = key->matches(QKeySequence::Delete);
        const bool pasted = key->matches(QKeySequence::Paste);
        const bool all = key->matches(QKeySequence::SelectAll);
        if (remove || pasted || all) {
            // The grid's own, ahead of any shortcut of the window.
            event->accept();
            // One key stroke arrives twice, first as ShortcutOverride and then as KeyPress.
            // Accepting the first makes Qt deliver the key here and not to a shortcut; acting on
            // it as well would paste or trash twice.
            if (event->type() == QEvent::KeyPress) {
                if (remove)
                    trashSelection();
                else if (pasted)
                    paste();
                else
                    selectAllShown();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The toolbar entries are put together on the first show and reused afterwards. The actions are
// published here because publishActions does nothing while the view is hidden, as during
// construction.
void PhotosView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_screenToolbar)
        m_screenToolbar
            = std::make_unique<ScreenToolbar>(m_toolBar, QList<QAction*> { m_sliderAction, m_importAction }, m_search);
    m_screenToolbar->show();
    publishActions();
}

void PhotosView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_screenToolbar)
        m_screenToolbar->hide();
    FocusedVaultActions::shared().withdraw(this);
}

void PhotosView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

// Runs once at construction and again when the appearance changes. The icons are drawn in a fixed
// colour and must be made again, and the cells need a repaint because they are painted by hand.
void PhotosView::applyColours()
{
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Palette::primary());
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_subtitle->setPalette(palette);
    const QColor text = Palette::primary();
    m_importAction->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.down"), 13, text));
    m_fromPictures->setIcon(Symbols::icon(QStringLiteral("photo.on.rectangle"), 13, text));
    m_fromFiles->setIcon(Symbols::icon(QStringLiteral("folder"), 13, text));
    m_grid->viewport()->update();
}
