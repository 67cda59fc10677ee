/*
 * Builds the detail pane once in the constructor and refills it from then on: setItem swaps the
 * document and ends in refresh, which reads the item again and writes the labels, the notice, the
 * info rows and, through showPages, the page grid. showPages keeps the names of the readable pages
 * in m_shownNames. The menus, the preview and the summary's page count work from that list, so it
 * is brought up to date before they use it. Tiles are rebuilt when the names or the trashed state
 * change, which keeps the positions captured in their handlers valid. Changes to the document are
 * handed to the view model.
 */
#include "features/documents/DocumentDetailView.h"

#include "app/kit/Appearance.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/DetailCard.h"
#include "app/layout/DetailColumnLayout.h"
#include "app/layout/DetailRow.h"
#include "app/layout/SectionLabel.h"
#include "app/layout/TrashedItemBanner.h"
#include "common/DateStyle.h"
#include "features/documents/PageDropZone.h"
#include "features/documents/PageIntakeAlerts.h"
#include "features/documents/PagePreviewSheet.h"
#include "features/documents/PageThumbnail.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "services/scanning/pages/PageCandidate.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContext.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using ExpiryKind = DocumentsViewModel::ExpiryState::Kind;

QString colourStyle(const QColor& colour)
{
    // HexArgb keeps the alpha channel, which the plain hex form would drop: black at alpha 128
    // becomes "color: #80000000;".
    return QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb));
}

QLabel* plainLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Names and numbers are shown as typed, never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The kind's symbol on a tinted square.
class KindTile final : public QWidget
{
public:
    explicit KindTile(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(DocumentDetailView::kindTileSize, DocumentDetailView::kindTileSize);
    }

    void setSymbol(const QString& symbol)
    {
        m_symbol = symbol;
        update();
    }
    const QString& symbol() const { return m_symbol; }

protected:
    // The accent is read at paint time, so a change of appearance needs no more than an update()
    // from applyColours to recolour the tile.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = Palette::interfaceAccent();
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(path, Palette::withOpacity(accent, 0.14));
        Symbols::draw(painter, QRectF(rect()), m_symbol, DocumentDetailView::kindSymbolPixelSize, accent);
    }

private:
    QString m_symbol;
};

// The expiry notice's box: a tinted fill edged with a line of the same tint.
class NoticeFrame final : public QWidget
{
public:
    using QWidget::QWidget;

    // Has to be called before the box is seen, as m_tint starts out as an invalid colour; refresh
    // does so each time it shows a notice.
    void setTint(const QColor& tint)
    {
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A pen is centred on its path, so the half-pixel inset puts the 1 px outline wholly
        // inside the widget. Without it the outer half of the line would be clipped away.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, Palette::withOpacity(m_tint, 0.12));
        painter.setPen(QPen(Palette::withOpacity(m_tint, 0.5), 1));
        painter.drawPath(path);
    }

private:
    QColor m_tint;
};

// The page grid: as many columns as fit, each 150 to 170 px wide, 12 px apart, from the leading
// edge; every tile centred in its cell.
class PageGridLayout final : public QLayout
{
public:
    explicit PageGridLayout(QWidget* parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(DocumentDetailView::gridSpacing);
    }
    ~PageGridLayout() override
    {
        // A layout owns its items, so they are deleted here. takeAt returns null once the list is
        // empty, which ends the loop.
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // QLayout walks its items by counting up until it gets null, so an index past the end has to
    // give null; value() does that for a list of pointers.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and placing share arrange, with `apply` false here. The height promised for a
    // width is therefore the height the tiles take when setGeometry places them at that width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override
    {
        // One column is the narrowest arrangement: (150 + 12) / (150 + 12) gives 1, so the height
        // is that of the tiles stacked in a single column.
        return { DocumentDetailView::gridColumnMinimumWidth,
                 heightForWidth(DocumentDetailView::gridColumnMinimumWidth) };
    }
    QSize sizeHint() const override
    {
        // Asks for three columns at full width, 3 * 170 + 2 * 12 = 534 px. arrange turns that back
        // into (534 + 12) / 162 = 3 columns of 170 px.
        const int width = 3 * DocumentDetailView::gridColumnMaximumWidth + 2 * spacing();
        return { width, heightForWidth(width) };
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Walks the tiles row by row and returns the height used, moving them just when `apply` is
    // set. Only the left edge, top edge and width of `rect` matter; its height is ignored, which
    // is why heightForWidth can pass 0.
    int arrange(const QRect& rect, bool apply) const
    {
        const int gap = spacing();
        // The added gap makes up for the last column having none after it. At 500 px, 512 / 162
        // gives 3 columns; at 312 px, 324 / 162 gives 2, and one pixel less gives 1. The floor of
        // 1 keeps the divisions below from dividing by zero in a very narrow pane.
        const int columns = std::max(1, (rect.width() + gap) / (DocumentDetailView::gridColumnMinimumWidth + gap));
        // Shares out what the gaps leave: at 500 px, (500 - 24) / 3 = 158 px per column. The upper
        // bound matters when few columns fit: at 311 px the single column stays at 170 px and the
        // rest of the row is left blank.
        const int columnWidth
            = std::clamp((rect.width() - gap * (columns - 1)) / columns, DocumentDetailView::gridColumnMinimumWidth,
                         DocumentDetailView::gridColumnMaximumWidth);
        // A hidden widget's item reports itself empty. Leaving such items out before the rows are
        // formed means that they take no cell and leave no hole.
        QList<QLayoutItem*> shown;
        for (QLayoutItem* item : m_items) {
            if (!item->isEmpty())
                shown.append(item);
        }
        int y = rect.top();
        for (qsizetype start = 0; start < shown.size(); start += columns) {
            const qsizetype end = std::min<qsizetype>(start + columns, shown.size());
            int rowHeight = 0;
            for (qsizetype i = start; i < end; ++i)
                rowHeight = std::max(rowHeight, shown[i]->sizeHint().height());
            for (qsizetype i = start; apply && i < end; ++i) {
                // A tile keeps its preferred size unless it is wider than the column, and is then
                // centred. With 158 px columns, a 140 px tile in the second cell starts at 1 *
                // (158 + 12) + (158 - 140) / 2 = 179.
                const QSize size = shown[i]->sizeHint().boundedTo(QSize(columnWidth, rowHeight));
                const int x = rect.left() + int(i - start) * (columnWidth + gap) + (columnWidth - size.width()) / 2;
                shown[i]->setGeometry(QRect(QPoint(x, y + (rowHeight - size.height()) / 2), size));
            }
            // The gap goes between rows and not after the last one, so the returned height has no
            // empty strip at the bottom.
            y += rowHeight + (end < shown.size() ? gap : 0);
        }
        return y - rect.top();
    }

    QList<QLayoutItem*> m_items;
};

} // namespace

// Creates the widgets with no document set. applyColours and refresh come last because they use
// the labels and frames made above, and refresh also needs the scroll area's widget in place.
DocumentDetailView::DocumentDetailView(ModelContext& context, DocumentsViewModel& viewModel, QWidget* parent)
    : QScrollArea(parent)
    , m_context(context)
    , m_viewModel(viewModel)
{
    // Made without a parent; setWidget below passes it to the scroll area, which then owns it and
    // everything built inside it.
    auto* page = new QWidget;
    auto* column = new DetailColumnLayout(page, maximumColumnWidth);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);

    // No deletion date yet: refresh fills it in. The callbacks read m_item when a button is
    // pressed, so one banner serves whichever document is shown at that moment.
    m_banner = new TrashedItemBanner(
        std::nullopt,
        [this] {
            if (m_item)
                m_viewModel.restore(m_item, m_context);
        },
        [this] {
            if (m_item)
                m_viewModel.deletePermanently(m_item, m_context);
        },
        page);
    column->addPart(m_banner, GlassSurface::shadowMargins());

    // Header: the kind's tile beside the title and the summary line.
    auto* header = new QWidget(page);
    m_kindTile = new KindTile(header);
    m_title = plainLabel(header);
    m_title->setObjectName(QStringLiteral("documentTitle"));
    m_title->setFont(systemFont(titlePixelSize, QFont::Bold));
    m_title->setWordWrap(true);
    m_summary = plainLabel(header);
    m_summary->setObjectName(QStringLiteral("documentSummary"));
    m_summary->setFont(systemFont(summaryPixelSize));
    m_summary->setWordWrap(true);
    auto* names = new QVBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(3);
    names->addWidget(m_title);
    names->addWidget(m_summary);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(14);
    headerLayout->addWidget(m_kindTile, 0, Qt::AlignVCenter);
    headerLayout->addLayout(names, 1);
    headerLayout->setAlignment(names, Qt::AlignVCenter);
    column->addPart(header);

    auto* notice = new NoticeFrame(page);
    m_notice = notice;
    m_notice->setObjectName(QStringLiteral("expiryNotice"));
    m_noticeSymbol = new QLabel(m_notice);
    m_noticeText = plainLabel(m_notice);
    m_noticeText->setFont(systemFont(noticePixelSize));
    m_noticeText->setWordWrap(true);
    auto* noticeLayout = new QHBoxLayout(m_notice);
    noticeLayout->setContentsMargins(14, 10, 14, 10);
    noticeLayout->setSpacing(6);
    noticeLayout->addWidget(m_noticeSymbol, 0, Qt::AlignTop);
    noticeLayout->addWidget(m_noticeText, 1);
    column->addPart(m_notice);

    auto* scans = new QWidget(page);
    auto* scansLayout = new QVBoxLayout(scans);
    scansLayout->setContentsMargins(0, 0, 0, 0);
    scansLayout->setSpacing(8);
    auto* scansLabel = new SectionLabel(tr("Scans"), scans);
    scansLabel->setIndent(4);
    scansLayout->addWidget(scansLabel);
    m_grid = new QWidget(scans);
    m_grid->setObjectName(QStringLiteral("pageGrid"));
    // Constructing the layout with a parent installs it on m_grid, which owns it; showPages gets
    // it back through m_grid->layout().
    new PageGridLayout(m_grid);
    scansLayout->addWidget(m_grid);
    column->addPart(scans);

    m_info = new DetailCard(tr("Info"), page);
    m_type = plainLabel(m_info);
    m_typeRow = new DetailRow(tr("Document type"), m_type);
    m_info->addRow(m_typeRow);
    m_number = plainLabel(m_info);
    m_number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_numberRow = new DetailRow(tr("Number"), m_number);
    m_info->addRow(m_numberRow);
    m_group = plainLabel(m_info);
    m_groupRow = new DetailRow(tr("Group"), m_group);
    m_info->addRow(m_groupRow);
    m_expiry = plainLabel(m_info);
    m_expiryRow = new DetailRow(tr("Expiry date"), m_expiry);
    m_info->addRow(m_expiryRow);
    m_reminder = plainLabel(m_info);
    m_reminderRow = new DetailRow(tr("Reminder"), m_reminder);
    m_info->addRow(m_reminderRow);
    column->addPart(m_info, GlassSurface::shadowMargins());

    // The questions about pages dropped on this pane's zone appear over it.
    new PageIntakeAlerts(m_viewModel.intake(), this);

    setWidget(page);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns autoFillBackground on for its widget, so this has to come after
    // that call. Set earlier it would be undone, and the page would paint an opaque background.
    page->setAutoFillBackground(false);

    connect(&Appearance::shared(), &Appearance::changed, this, &DocumentDetailView::applyColours);
    applyColours();
    refresh();
}

DocumentDetailView::~DocumentDetailView() = default;

// Relies on the lookarounds to match exactly three M's: "d MMM yyyy" becomes "d MMMM yyyy", while
// a numeric "MM" or a month already written "MMMM" is left as it is.
QString DocumentDetailView::longDate(const QDate& date, const QLocale& locale)
{
    // The abbreviated style is the long one with the month's short name.
    QString format = DateStyle::abbreviatedFormat(locale);
    format.replace(QRegularExpression(QStringLiteral("(?<!M)MMM(?!M)")), QStringLiteral("MMMM"));
    return locale.toString(date, format);
}

// An empty result is also the signal to hide the notice, as refresh decides visibility from the
// text. The reminder sentence is added for a document that expires soon and not for one that has
// expired.
QString DocumentDetailView::expiryNoticeText(const DocumentsViewModel::ExpiryState& state,
                                             DocumentReminderOption reminder, const QLocale& locale)
{
    const QString date = DateStyle::abbreviated(state.date, locale);
    switch (state.kind) {
    case ExpiryKind::soon: {
        // One day has its own sentence so that the wording is right even without a loaded
        // translation; other counts go through %n, which lets a translation choose its plural
        // form. With 14 days left the text ends "in 14 days."
        const int days = static_cast<int>(state.daysLeft);
        QString text = days == 1 ? tr("Expires on %1 — in 1 day.").arg(date)
                                 : tr("Expires on %1 — in %n days.", nullptr, days).arg(date);
        if (reminder != DocumentReminderOption::off)
            text += u' ' + tr("You will be reminded %1.").arg(reminder.label());
        return text;
    }
    case ExpiryKind::expired:
        return tr("Expired on %1.").arg(date);
    case ExpiryKind::valid:
    case ExpiryKind::none:
        break;
    }
    return QString();
}

QString DocumentDetailView::kindSymbol() const
{
    // The member is declared as a plain QWidget because KindTile is local to this source. The cast
    // holds because the constructor stores nothing but a KindTile there.
    return static_cast<KindTile*>(m_kindTile)->symbol();
}

// Compares the pointers, not the contents. Passing the same object again is a plain refresh that
// can keep the tiles, the drop zone and an open preview.
void DocumentDetailView::setItem(std::shared_ptr<DocumentItem> item)
{
    if (item != m_item) {
        closePreview();
        // Forces showPages to build again even when both documents give equal lists, for instance
        // two with no readable page. Otherwise the early return would leave the new document
        // without a drop zone.
        m_gridBuilt = false;
        // The zone adds to the document it was made for.
        delete m_dropZone;
    }
    m_item = std::move(item);
    refresh();
}

void DocumentDetailView::refresh()
{
    widget()->setVisible(m_item != nullptr);
    if (!m_item) {
        // Nothing of the last document stays behind in the hidden pane.
        for (QLabel* label : { m_title, m_summary, m_noticeText, m_type, m_number, m_group, m_expiry, m_reminder })
            label->clear();
        closePreview();
        m_shownNames.clear();
        clearTiles();
        // m_dropZone is a QPointer and turns null when the widget dies, so deleting it here is
        // harmless after setItem has already done so, and showPages can test it before making a
        // new zone.
        delete m_dropZone;
        m_gridBuilt = false;
        return;
    }
    DocumentItem& item = *m_item;
    const bool trashed = item.deletedAt.has_value();
    m_banner->setDeletedAt(item.deletedAt);
    m_banner->setVisible(trashed);

    static_cast<KindTile*>(m_kindTile)->setSymbol(item.kind().symbolName());
    m_title->setText(m_viewModel.kindTitle(item));
    // Must run before the summary is written, since the count below is the size of the
    // m_shownNames it updates.
    showPages(trashed);
    const int shown = static_cast<int>(m_shownNames.size());
    const QString pages = shown == 1 ? tr("1 scanned page") : tr("%n scanned pages", nullptr, shown);
    // A group whose name does not open still shows where its name would be.
    m_summary->setText(item.group ? item.group->decryptedName() + QStringLiteral(" · ") + pages : pages);

    const DocumentsViewModel::ExpiryState expiry = m_viewModel.expiryState(item);
    const QString notice = expiryNoticeText(expiry, item.reminder());
    m_notice->setVisible(!notice.isEmpty());
    m_noticeText->setText(notice);
    if (!notice.isEmpty()) {
        const bool soon = expiry.kind == ExpiryKind::soon;
        const QColor tint = soon ? Palette::warning() : Palette::danger();
        static_cast<NoticeFrame*>(m_notice)->setTint(tint);
        m_noticeSymbol->setPixmap(
            Symbols::pixmap(soon ? QStringLiteral("bell") : QStringLiteral("exclamationmark.triangle"), noticePixelSize,
                            Palette::primary(), devicePixelRatioF()));
    }

    m_type->setText(DocumentsViewModel::kindTitle(item.kind()));
    // The number is stored encrypted, and its readable text comes from the view model's cache. The
    // row is hidden when that text is empty.
    const QString number = m_viewModel.textCache().text(item.encryptedIDNumber);
    m_number->setText(number);
    m_numberRow->setVisible(!number.isEmpty());
    m_group->setText(item.group ? item.group->decryptedName() : tr("Other"));
    m_expiry->setText(expiry.kind == ExpiryKind::none ? tr("None") : longDate(expiry.date));
    m_reminder->setText(item.reminder().label());
    m_reminderRow->setVisible(expiry.kind != ExpiryKind::none);
}

// Brings the tiles and the drop zone in line with the readable pages. refresh also runs after
// saves that leave the pages alone, and the comparison below lets those pass without disturbing
// the grid.
void DocumentDetailView::showPages(bool trashed)
{
    const QList<DocumentPageThumbnails::Page> pages = m_thumbnails.pages(*m_item);
    QStringList names;
    for (const auto& page : pages)
        names.append(page.baseName);
    // The same pages in the same state keep their tiles, and the drop zone whatever it is doing.
    if (m_gridBuilt && names == m_shownNames && trashed == m_shownTrashed)
        return;
    m_shownNames = names;
    m_shownTrashed = trashed;
    // An open preview survives a rebuild as long as its position still exists: with page 3 open
    // (position 2), going down to two pages closes it.
    if (m_previewIndex && *m_previewIndex >= m_shownNames.size())
        closePreview();
    clearTiles();
    auto* grid = m_grid->layout();
    for (int position = 0; position < pages.size(); ++position) {
        QWidget* tile = makeTile(pages[position].thumbnail, tr("Page %1").arg(position + 1), position);
        grid->addWidget(tile);
        m_tiles.append(tile);
    }
    // Below 10: present at 9 shown pages, gone at 10.
    if (!trashed && pages.size() < maxDocumentPages) {
        if (!m_dropZone)
            m_dropZone = makeDropZone();
        // After the tiles.
        grid->removeWidget(m_dropZone);
        grid->addWidget(m_dropZone);
        // Shown pages, not stored ones: with an unreadable page among ten the zone stays, and the
        // model says why it takes no more.
        static_cast<PageDropZone*>(m_dropZone.data())->setPageCount(pages.size());
        m_dropZone->show();
    } else {
        delete m_dropZone;
    }
    m_gridBuilt = true;
}

void DocumentDetailView::clearTiles()
{
    // A widget being deleted drops out of its parent's layout by itself, so the grid needs no
    // separate removal. The list is cleared at once because its pointers are dangling by then.
    for (QWidget* tile : std::as_const(m_tiles))
        delete tile;
    m_tiles.clear();
}

QWidget* DocumentDetailView::makeTile(const QImage& thumbnail, const QString& caption, int position)
{
    auto* tile = new PageThumbnail(thumbnail, caption, m_grid);
    connect(tile, &PageThumbnail::clicked, this, [this, position] { openPreview(position); });
    tile->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tile, &QWidget::customContextMenuRequested, this, [this, tile, position](const QPoint& at) {
        // Built at the moment of the request, so the entries match the current document and page
        // count. The popup does not block, so the menu deletes itself when it closes.
        QMenu* menu = tileMenu(position, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(tile->mapToGlobal(at));
    });
    return tile;
}

QWidget* DocumentDetailView::makeDropZone()
{
    // The pages go to the document the zone was made for, even once another one is shown, and
    // even once this pane is gone: the intake is the model's.
    auto* zone = new PageDropZone(
        m_viewModel.intake(),
        [model = QPointer<DocumentsViewModel>(&m_viewModel), context = QPointer<ModelContext>(&m_context),
         item = m_item](const QList<PageCandidate>& pages) {
            if (model && context)
                model->addPages(pages, item, *context);
        },
        m_grid);
    zone->setObjectName(QStringLiteral("pageDropZone"));
    return zone;
}

QString DocumentDetailView::pageName(int position) const
{
    return m_shownNames.value(position);
}

// The menu belongs to `parent` unless the caller arranges otherwise, as makeTile does. With one
// page shown it offers "Open" alone, so the last readable page cannot be removed from here.
QMenu* DocumentDetailView::tileMenu(int position, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("pageMenu"));
    QPointer<DocumentDetailView> self(this);
    menu->addAction(tr("Open"), this, [self, position] {
        if (self)
            self->openPreview(position);
    });
    if (m_item && !m_item->deletedAt && m_shownNames.size() >= 2) {
        // The page this tile shows, named now: unreadable pages leave no tile, so the tile's place
        // need not be the page's place in the document.
        const QString name = pageName(position);
        // Name and document are captured together, so the action still removes the page it was
        // opened on if another document is shown while the menu is up. "Open" keeps a position
        // instead and depends on the range check in openPreview.
        menu->addAction(tr("Remove Page"), this, [self, name, item = m_item] {
            if (self)
                self->m_viewModel.removePage(name, item, self->m_context);
        });
    }
    return menu;
}

void DocumentDetailView::openPreview(int position)
{
    if (position < 0 || position >= m_shownNames.size())
        return;
    // Comes before m_previewIndex is set, because closing a previous sheet resets the index.
    closePreview();
    m_previewIndex = position;
    // One page at full size at a time, opened as it is shown; unreadable pages are not among them.
    auto* sheet = new PagePreviewSheet(
        m_shownNames.size(),
        [names = m_shownNames](qsizetype at) { return openPageImage(names.value(at), currentVaultKey.load()); },
        position, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The comparison keeps a sheet that has been replaced or closed by closePreview from
        // clearing the state of the one opened after it.
        if (m_previewSheet == sheet) {
            m_previewSheet = nullptr;
            m_previewIndex.reset();
        }
    });
    m_previewSheet = sheet;
    sheet->open();
}

void DocumentDetailView::closePreview()
{
    m_previewIndex.reset();
    if (m_previewSheet) {
        QDialog* sheet = m_previewSheet;
        // Cleared before reject(), which emits finished: the handler in openPreview then finds no
        // match and leaves the state alone. WA_DeleteOnClose takes care of deleting the sheet.
        m_previewSheet = nullptr;
        sheet->reject();
    }
}

void DocumentDetailView::applyColours()
{
    const QColor secondary = Palette::secondary();
    m_title->setStyleSheet(colourStyle(Palette::primary()));
    m_summary->setStyleSheet(colourStyle(secondary));
    m_noticeText->setStyleSheet(colourStyle(Palette::primary()));
    m_kindTile->update();
    m_notice->update();
}
