/*
 * Draws a tile that takes new pages by drop, paste or file chooser and hands them to the intake
 * model, together with the callback given at construction. Each path refuses when the document is
 * full and reduces its input to files or bytes for a loader. Local files win over image or PDF
 * data in a drop. While the intake works, the tile shows a busy page instead of its buttons,
 * switched by the intake's signal. The owner must keep the page count current through
 * setPageCount(), since the limit and the disabled look rest on it.
 */
#include "features/documents/PageDropZone.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"
#include "services/scanning/pages/DocumentPageFiles.h"

#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace {

const QString zonePdfType = QStringLiteral("application/pdf");
// The image kinds the clipboard's loader looks for, in its order; a drop is read the same way.
const char* const zoneImageTypes[] = { "image/png", "image/tiff", "image/jpeg", "image/heic" };

QLabel* zoneLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

void setZoneTextColour(QLabel* label, const QColor& colour)
{
    // HexArgb keeps the alpha that the default form drops: half-transparent red becomes #80ff0000.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
}

bool dropHasLocalFiles(const QMimeData& data)
{
    if (!data.hasUrls())
        return false;
    const QList<QUrl> urls = data.urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// Data that only this program holds as a picture (not as bytes of a file format), or that another
// program offers in an image format the loaders do not look for.
bool holdsOnlyAPicture(const QMimeData& data)
{
    if (!data.hasImage() || data.hasFormat(zonePdfType))
        return false;
    for (const char* type : zoneImageTypes) {
        if (data.hasFormat(QLatin1String(type)))
            return false;
    }
    return true;
}

std::optional<QByteArray> pictureAsPng(const QMimeData& data)
{
    const QImage picture = qvariant_cast<QImage>(data.imageData());
    QByteArray png;
    QBuffer buffer(&png);
    if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

bool offersPageData(const QMimeData& data)
{
    // Looks at what is offered without reading the bytes, so a drag can be accepted here and its
    // drop still refused when the data turns out empty.
    if (data.hasFormat(zonePdfType) || data.hasImage())
        return true;
    const QStringList formats = data.formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& format) { return format.startsWith(QLatin1String("image/")); });
}

// The one item a drop of data brings: a PDF before an image, and of the images the kinds in the
// clipboard's order before any other.
std::optional<PageDataItem> droppedPageItem(const QMimeData& data)
{
    // A missing format reads as empty bytes, so one test covers both missing and empty data, and
    // the search goes on.
    const QByteArray pdf = data.data(zonePdfType);
    if (!pdf.isEmpty())
        return PageDataItem { pdf, true };
    for (const char* type : zoneImageTypes) {
        const QByteArray image = data.data(QLatin1String(type));
        if (!image.isEmpty())
            return PageDataItem { image, false };
    }
    for (const QString& format : data.formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        const QByteArray image = data.data(format);
        if (!image.isEmpty())
            return PageDataItem { image, false };
    }
    // A picture that cannot be encoded still gives an item, one without bytes; the drop then
    // counts as taken and the loader receives it.
    if (data.hasImage())
        return PageDataItem { pictureAsPng(data), false };
    return std::nullopt;
}

} // namespace

// Members are initialised in the order the class declares them, so m_idle and m_busy have to be
// declared before the labels and buttons that take them as parent.
PageDropZone::PageDropZone(PageIntakeModel& intake, PageIntakeModel::Accept addPages, QWidget* parent)
    : QWidget(parent)
    , m_intake(intake)
    , m_addPages(std::move(addPages))
    , m_idle(new QWidget(this))
    , m_busy(new QWidget(this))
    , m_title(zoneLabel(tr("Add Page"), systemFont(12, QFont::DemiBold), m_idle))
    , m_paste(new BrandCapsuleButton(tr("Paste Image"), true, m_idle))
    , m_choose(new LinkButton(tr("Choose File…"), 11, m_idle))
    , m_hint(zoneLabel(tr("or drop an image or PDF"), systemFont(10), m_idle))
    , m_checking(zoneLabel(tr("Checking pages…"), systemFont(11), m_busy))
    , m_progress(new QProgressBar(m_busy))
{
    setAcceptDrops(true);
    setFixedSize(tileWidth, tileHeight);

    m_title->setObjectName(QStringLiteral("title"));
    m_paste->setObjectName(QStringLiteral("pasteImage"));
    m_paste->setSystemImage(QStringLiteral("doc.on.clipboard"));
    m_paste->setLabelPixelSize(11);
    m_choose->setObjectName(QStringLiteral("chooseFile"));
    m_hint->setObjectName(QStringLiteral("hint"));
    m_checking->setObjectName(QStringLiteral("checking"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);

    // The capsule's own shadow margins stand between it and the lines above and below it.
    auto* idle = new QVBoxLayout(m_idle);
    idle->setContentsMargins(8, 8, 8, 8);
    idle->setSpacing(0);
    idle->addStretch();
    idle->addWidget(m_title, 0, Qt::AlignHCenter);
    idle->addWidget(m_paste, 0, Qt::AlignHCenter);
    idle->addWidget(m_choose, 0, Qt::AlignHCenter);
    idle->addSpacing(6);
    idle->addWidget(m_hint, 0, Qt::AlignHCenter);
    idle->addStretch();

    auto* busy = new QVBoxLayout(m_busy);
    busy->setContentsMargins(8, 8, 8, 8);
    busy->setSpacing(6);
    busy->addStretch();
    busy->addWidget(m_progress, 0, Qt::AlignHCenter);
    busy->addWidget(m_checking, 0, Qt::AlignHCenter);
    busy->addStretch();

    // Becomes the widget's layout; showProcessing() casts layout() back to this type, so the two
    // must change together.
    auto* stack = new QStackedLayout(this);
    stack->addWidget(m_idle);
    stack->addWidget(m_busy);

    connect(m_paste, &QAbstractButton::clicked, this, &PageDropZone::pasteImage);
    connect(m_choose, &QAbstractButton::clicked, this, &PageDropZone::chooseFiles);
    connect(&m_intake, &PageIntakeModel::isProcessingChanged, this, &PageDropZone::showProcessing);
    connect(&Appearance::shared(), &Appearance::changed, this, &PageDropZone::applyColours);
    applyColours();
    // The signal reports just changes, so the first state is read here: an intake already at work
    // shows its busy page at once.
    showProcessing();
}

void PageDropZone::setPageCount(qsizetype count)
{
    m_pageCount = count;
    setEnabled(!isFull());
    // A drag may be over the tile as the last page arrives, and its highlight must not stay on a
    // disabled tile.
    if (isFull())
        setDropTargeted(false);
}

bool PageDropZone::isFull() const
{
    return m_pageCount >= maxDocumentPages;
}

QString PageDropZone::fileChooserFilter()
{
    QStringList patterns;
    for (const PageType& type : PageLoading::acceptedPageTypes()) {
        for (const QString& extension : type.extensions)
            patterns.append(QStringLiteral("*.") + extension);
    }
    // For the extensions png and pdf this gives "Images and PDF (*.png *.pdf)", the form from
    // which Qt's file dialog takes its patterns.
    return tr("Images and PDF") + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

void PageDropZone::showProcessing()
{
    auto* stack = static_cast<QStackedLayout*>(layout());
    stack->setCurrentWidget(m_intake.isProcessing() ? m_busy : m_idle);
}

void PageDropZone::applyColours()
{
    setZoneTextColour(m_title, Palette::interfaceAccent());
    setZoneTextColour(m_hint, Palette::secondary());
    setZoneTextColour(m_checking, Palette::secondary());
    update();
}

void PageDropZone::changeEvent(QEvent* event)
{
    // paintEvent() dims the tile while it is disabled.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void PageDropZone::takeFiles(const QList<QUrl>& urls)
{
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty() || isFull())
        return;
    m_intake.process(m_addPages, [files] { return PageLoading::loadPagesFromFiles(files); });
}

bool PageDropZone::takeDrop(const QMimeData& data)
{
    if (isFull())
        return false;
    // Files come first, so a drag that carries a file along with a preview image is read from the
    // file.
    if (dropHasLocalFiles(data)) {
        takeFiles(data.urls());
        return true;
    }
    const std::optional<PageDataItem> item = droppedPageItem(data);
    if (!item)
        return false;
    // The bytes were taken out above and go along in the lambda, because the drag's data need not
    // outlive the event.
    m_intake.process(m_addPages,
                     [items = QList<PageDataItem> { *item }] { return PageLoading::loadPagesFromData(items); });
    return true;
}

void PageDropZone::pasteImage()
{
    if (isFull())
        return;
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    if (!clipboard) {
        // Read as an empty clipboard, which the run reports.
        m_intake.addPasteboard(QMimeData(), m_addPages);
        return;
    }
    // Such a picture is encoded as PNG, a type the clipboard's loader looks for. When that fails
    // the data stays empty and is handed on like an empty clipboard.
    if (holdsOnlyAPicture(*clipboard)) {
        QMimeData picture;
        if (const std::optional<QByteArray> png = pictureAsPng(*clipboard))
            picture.setData(QStringLiteral("image/png"), *png);
        m_intake.addPasteboard(picture, m_addPages);
        return;
    }
    m_intake.addPasteboard(*clipboard, m_addPages);
}

void PageDropZone::chooseFiles()
{
    if (isFull())
        return;
    // Nothing here resets m_chooser, so it has to clear itself when the dialog deletes itself on
    // close; otherwise this would reach a dead dialog.
    if (m_chooser) {
        m_chooser->raise();
        return;
    }
    auto* chooser = new QFileDialog(this, tr("Choose File…"));
    chooser->setObjectName(QStringLiteral("fileChooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setNameFilter(fileChooserFilter());
    // Both the desktop's chooser and Qt's own announce the files chosen here.
    connect(chooser, &QFileDialog::filesSelected, this, [this](const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        // takeFiles() asks for room again, since the count may have changed while the chooser was
        // open.
        takeFiles(urls);
    });
    m_chooser = chooser;
    chooser->open();
}

void PageDropZone::setDropTargeted(bool targeted)
{
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    update();
}

void PageDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // A drag refused here brings no drop event to the tile, so data it cannot use is turned away
    // before it is released.
    if (isFull() || !data || !(dropHasLocalFiles(*data) || offersPageData(*data))) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void PageDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void PageDropZone::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight is cleared here, whether or not the
    // drop is taken.
    setDropTargeted(false);
    if (event->mimeData() && takeDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PageDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    constexpr qreal lineWidth = 1.5;
    QPen pen(m_dropTargeted ? Palette::interfaceAccent() : Palette::cardBorder(), lineWidth);
    // 5 drawn, 5 gap, in line widths as Qt counts dashes.
    pen.setDashPattern({ 5 / lineWidth, 5 / lineWidth });
    // The default square cap would lengthen each dash by half the line width at both ends, 0.75
    // twice, and shrink the gaps from 5 to 3.5.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // Stroked inside the edge.
    const qreal inset = lineWidth / 2;
    // The pen is centred on its path: moving the path in by 0.75 puts the stroke's outer edge on
    // the tile's edge instead of cutting half of it off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12, 12);
}
