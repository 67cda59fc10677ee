/*
 * Shows one photo out of a list, with a name field, step buttons and a line of sizes. Each change
 * of photo sets m_currentID, then runs load(), which fills the name field and starts opening the
 * image, and refresh(), which brings buttons and text up to date. The image arrives later through
 * a future, and a ticket from m_loads decides whether it is still wanted. Position and photo are
 * looked up by id on each use, so a replaced list needs no index to be corrected. The picture is
 * painted from an event filter on a plain widget.
 */
#include "features/photos/PhotoViewerSheet.h"

#include "app/editing/BoundedLineEdit.h"
#include "app/editing/PasteLimit.h"
#include "app/layout/sheet/StepButton.h"
#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "vault/store/ModelContext.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int infoPixelSize = 11;
constexpr int progressWidth = 160;

// The keypad flag is ignored because some platforms set it on ordinary arrow keys. Shift+Left does
// not count as plain.
bool isPlainArrow(const QKeyEvent& key)
{
    return (key.key() == Qt::Key_Left || key.key() == Qt::Key_Right)
        && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

PhotoViewerSheet::PhotoViewerSheet(PhotosViewModel::Items items, PhotosViewModel& viewModel, ModelContext& context,
                                   const QUuid& currentID, QWidget* parent)
    : QDialog(parent)
    , m_items(std::move(items))
    , m_viewModel(&viewModel)
    , m_context(&context)
    , m_currentID(currentID)
    , m_imageArea(new QWidget(this))
    , m_progress(new QProgressBar(m_imageArea))
    , m_previous(new QPushButton(this))
    , m_next(new QPushButton(this))
    , m_name(new BoundedLineEdit(PasteLimit::maxNameLength, this))
    , m_info(new QLabel(this))
    , m_done(new QPushButton(tr("Done"), this))
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);

    m_imageArea->setObjectName(QStringLiteral("image"));
    m_imageArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_imageArea->installEventFilter(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // A range of 0 to 0 makes the bar a busy indicator, as no progress is known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(progressWidth);
    auto* imageLayout = new QVBoxLayout(m_imageArea);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    imageLayout->addWidget(m_progress, 0, Qt::AlignCenter);

    setUpStepButton(m_previous, "previous", tr("Previous Photo"), Qt::Key_Left);
    setUpStepButton(m_next, "next", tr("Next Photo"), Qt::Key_Right);
    connect(m_previous, &QPushButton::clicked, this, &PhotoViewerSheet::showPrevious);
    connect(m_next, &QPushButton::clicked, this, &PhotoViewerSheet::showNext);

    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(tr("Name"));
    m_name->setMaximumWidth(nameFieldMaximumWidth);
    // The arrows step even while the name is being typed; with a modifier they stay the field's.
    m_name->installEventFilter(this);
    connect(m_name, &QLineEdit::returnPressed, this, &PhotoViewerSheet::submitName);
    // Told in the screen's alert, as a failed rename is.
    connect(m_name, &BoundedLineEdit::pasteRefused, this, [this](qsizetype limit) {
        if (m_viewModel)
            m_viewModel->setErrorMessage(PasteLimit::refusal(limit));
    });

    m_info->setObjectName(QStringLiteral("info"));
    m_info->setFont(systemFont(infoPixelSize));
    m_info->setTextFormat(Qt::PlainText);

    m_done->setObjectName(QStringLiteral("done"));
    // Push buttons in a dialog are auto-default, so Return in the name field could otherwise press
    // "Done" and close the sheet as well.
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &PhotoViewerSheet::finish);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->addWidget(m_previous);
    controls->addWidget(m_next);
    controls->addWidget(m_name, 1);
    controls->addWidget(m_info);
    controls->addStretch();
    controls->addWidget(m_done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(m_imageArea, 1);
    layout->addLayout(controls);

    // Icons and the style sheet hold fixed colours, so they are made again whenever the appearance
    // changes, and once now.
    const auto applyColours = [this] {
        m_previous->setIcon(Symbols::icon(QStringLiteral("chevron.left"), 13, Palette::primary()));
        m_next->setIcon(Symbols::icon(QStringLiteral("chevron.right"), 13, Palette::primary()));
        m_info->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
    };
    connect(&Appearance::shared(), &Appearance::changed, this, applyColours);
    applyColours();
    // load() comes first because it fills the field and empties the image that refresh() reads.
    load();
    refresh();
    resize(minimumSize());
}

PhotoViewerSheet::~PhotoViewerSheet() = default;

// Does not call load(), so the picture and a half-typed name survive; only the buttons and the
// info line follow the new list.
void PhotoViewerSheet::setItems(PhotosViewModel::Items items)
{
    m_items = std::move(items);
    refresh();
}

// Gives -1 when the photo is no longer in the list; callers must check before using it as an
// index.
qsizetype PhotoViewerSheet::currentIndex() const
{
    const auto found
        = std::find_if(m_items.begin(), m_items.end(), [this](const auto& item) { return item->id == m_currentID; });
    return found == m_items.end() ? -1 : found - m_items.begin();
}

std::shared_ptr<PhotoItem> PhotoViewerSheet::currentPhoto() const
{
    const qsizetype index = currentIndex();
    return index < 0 ? nullptr : m_items[std::size_t(index)];
}

bool PhotoViewerSheet::canShowPrevious() const
{
    return currentIndex() > 0;
}

bool PhotoViewerSheet::canShowNext() const
{
    // The test for -1 matters: without it a missing photo would give -1 + 1 = 0, which is below
    // the size of any list with photos, and stepping would jump to the first one.
    const qsizetype index = currentIndex();
    return index >= 0 && index + 1 < qsizetype(m_items.size());
}

void PhotoViewerSheet::showPrevious()
{
    if (canShowPrevious())
        showPhoto(m_items[std::size_t(currentIndex() - 1)]->id);
}

void PhotoViewerSheet::showNext()
{
    if (canShowNext())
        showPhoto(m_items[std::size_t(currentIndex() + 1)]->id);
}

// The id is set first since load() and refresh() find the photo through it. The signal comes last,
// when the sheet already stands on the new photo.
void PhotoViewerSheet::showPhoto(const QUuid& id)
{
    m_currentID = id;
    load();
    refresh();
    emit currentIDChanged();
}

void PhotoViewerSheet::submitName()
{
    const std::shared_ptr<PhotoItem> photo = currentPhoto();
    if (photo && m_viewModel && m_context)
        m_viewModel->rename(photo, m_name->text(), *m_context);
}

void PhotoViewerSheet::finish()
{
    const std::shared_ptr<PhotoItem> photo = currentPhoto();
    const QString name = m_name->text();
    // Both comparisons are needed. If the field holds only five characters, a stored "Holiday"
    // loads as "Holid"; that differs from the stored name but equals m_loadedName, so closing does
    // not cut the name short. The second skips a rename when the stored name already matches.
    if (photo && m_viewModel && m_context && name != m_loadedName
        && name != m_viewModel->textCache().text(photo->encryptedName))
        m_viewModel->rename(photo, name, *m_context);
    accept();
}

// QDialog sends Escape and closing the window here, so they save a changed name too and end as
// accepted. finish() calls accept(), not reject(), so this does not loop.
void PhotoViewerSheet::reject()
{
    finish();
}

void PhotoViewerSheet::load()
{
    // Comes before the early return, so an image still being opened is dropped even when there is
    // no photo to load.
    m_loads.invalidate();
    const std::shared_ptr<PhotoItem> photo = currentPhoto();
    if (!photo || !m_viewModel) {
        m_loading = QtFuture::makeReadyFuture();
        return;
    }
    m_name->setText(m_viewModel->textCache().text(photo->encryptedName));
    // Read back from the field, not from the store, because the field may hold less than the
    // stored name.
    m_loadedName = m_name->text();
    // Cleared at once, so the last photo's picture is not painted under the new name while the new
    // one opens.
    m_image = QImage();
    m_scaled = QPixmap();
    m_progress->show();
    m_imageArea->update();
    const StaleGuard::Ticket ticket = m_loads.next();
    // With the sheet as context the continuation runs on its thread, where it may touch widgets.
    m_loading = m_viewModel->loadFullImage(*photo, screenPixels()).then(this, [this, ticket](const QImage& image) {
        // An image that cannot be opened leaves the progress indicator, without a word.
        if (!m_loads.isCurrent(ticket) || image.isNull())
            return;
        m_image = image;
        // paintImage() compares sizes only, so an old pixmap of equal size would be reused if it
        // stayed.
        m_scaled = QPixmap();
        m_progress->hide();
        m_imageArea->update();
        refresh();
    });
}

// Without a current photo the buttons and name field are disabled and the info line hidden, while
// the picture stays as it was.
void PhotoViewerSheet::refresh()
{
    const std::shared_ptr<PhotoItem> photo = currentPhoto();
    m_previous->setEnabled(canShowPrevious());
    m_next->setEnabled(canShowNext());
    m_name->setEnabled(photo != nullptr);
    if (photo) {
        // Which way the photo stands: from its picture once opened, else from its thumbnail.
        QSize upright = m_image.size();
        if (upright.isEmpty() && m_viewModel)
            upright = m_viewModel->cachedThumbnail(*photo).size();
        m_info->setText(infoText(*photo, upright));
    }
    m_info->setVisible(photo != nullptr);
}

// Example: stored 4032 × 3024 with an upright thumbnail of 150 × 200 has shape 0.75. As stored the
// distance is |ln 0.5625|, about 0.58; turned it is |ln 1| = 0, so the result is 3024 × 4032. The
// logarithm makes twice too wide count the same as twice too narrow, and a tie keeps the stored
// size.
QSize PhotoViewerSheet::shownSize(const PhotoItem& item, const QSize& upright)
{
    const QSize stored(int(item.pixelWidth), int(item.pixelHeight));
    if (upright.isEmpty() || stored.width() == stored.height())
        return stored;
    // Of the two ways the stored size can stand, the one nearer the upright picture's shape: a
    // scaled copy keeps the shape up to rounding.
    const double shape = double(upright.width()) / upright.height();
    const double asStored = std::abs(std::log(shape * stored.height() / stored.width()));
    const double turned = std::abs(std::log(shape * stored.width() / stored.height()));
    return turned < asStored ? stored.transposed() : stored;
}

QString PhotoViewerSheet::infoText(const PhotoItem& item, const QSize& upright)
{
    const QSize shown = shownSize(item, upright);
    return QStringLiteral("%1 \u00D7 %2 \u00B7 %3")
        .arg(shown.width())
        .arg(shown.height())
        .arg(QLocale().formattedDataSize(item.byteCount, 1, QLocale::DataSizeSIFormat));
}

// The screen's size in device pixels, the bound for the opened image: 1440 × 900 at ratio 2 gives
// 2880 × 1800. Empty when there is no screen.
QSize PhotoViewerSheet::screenPixels() const
{
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return {};
    return (QSizeF(shown->size()) * shown->devicePixelRatio()).toSize();
}

bool PhotoViewerSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the widget's own painting from running afterwards. Drawing on it is
    // allowed here because the filter runs while its paint event is being delivered.
    if (watched == m_imageArea && event->type() == QEvent::Paint) {
        paintImage();
        return true;
    }
    // Left unclaimed by the field, the plain arrows reach their shortcuts.
    if (watched == m_name && event->type() == QEvent::ShortcutOverride && isPlainArrow(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// Fits the image into the area, enlarging small ones too. An image of 4000 × 3000 in an area of
// 700 × 450 fits as 600 × 450; at ratio 2 the pixmap is 1200 × 900 pixels and is drawn 50 from the
// left and 0 from the top.
void PhotoViewerSheet::paintImage()
{
    if (m_image.isNull() || m_imageArea->width() <= 0 || m_imageArea->height() <= 0)
        return;
    const qreal ratio = m_imageArea->devicePixelRatioF();
    const QSize pixels = (QSizeF(m_image.size().scaled(m_imageArea->size(), Qt::KeepAspectRatio)) * ratio).toSize();
    // Both sizes are in device pixels, so a resized area or a changed ratio that alters them
    // triggers a new smooth scaling.
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(m_image.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(m_imageArea);
    const QSizeF shown = m_scaled.deviceIndependentSize();
    painter.drawPixmap(
        QPointF((m_imageArea->width() - shown.width()) / 2, (m_imageArea->height() - shown.height()) / 2), m_scaled);
}
