/*
 * Shows the form for a new or an existing document and keeps it in step with a
 * DocumentEditorViewModel, which holds the values. What the user enters goes to the model through
 * the controls' signals; the model's `changed` leads to refresh, which writes the whole state back
 * into the widgets, and `newPagesChanged` leads to showPages, which rebuilds the page tiles.
 * m_refreshing stops that write-back from being taken for user input. Saving reads the groups
 * afresh, hands them to the model and closes the sheet once the model reports success. The editor
 * may be destroyed before the sheet, so the slots test m_editor first.
 */
#include "features/documents/DocumentEditorSheet.h"

#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/SectionLabel.h"
#include "common/DateStyle.h"
#include "common/Error.h"
#include "features/documents/DocumentEditorViewModel.h"
#include "features/documents/DocumentsViewModel.h"
#include "features/documents/PageDropZone.h"
#include "features/documents/PageIntakeAlerts.h"
#include "features/documents/PageThumbnail.h"
#include "platform/images/ImageCoding.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "vault/records/DocumentGroup.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace {

constexpr int kindTileSide = 36;
constexpr int bannerCornerRadius = 12;

QLabel* sheetLabel(const QString& text, int pixelSize, QWidget* parent, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(pixelSize, weight));
    // Names, document numbers and error messages may hold characters such as "<"; plain text keeps
    // QLabel from guessing that they are rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setLabelColour(QWidget* widget, const QColor& colour)
{
    // Setting a palette triggers a change event and a repaint even when nothing differs, so an
    // equal colour is skipped. Both text roles are set together below, which is why comparing one
    // is enough.
    if (widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void showFieldText(QLineEdit* field, const QString& text)
{
    // QLineEdit::setText moves the caret to the end and clears the undo history. refresh can run
    // after a keystroke, so without this test a letter typed in the middle of a name would throw
    // the caret to its end.
    if (field->text() != text)
        field->setText(text);
}

// The kind's symbol on a faint accent square with rounded corners.
QPixmap kindTile(const QString& symbol, qreal ratio)
{
    // The pixmap is sized in device pixels and drawn in logical ones: at a ratio of 2 it holds 72
    // x 72 pixels, while the painter still works in a 36 x 36 square.
    QPixmap tile(QSize(kindTileSide, kindTileSide) * ratio);
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, kindTileSide, kindTileSide);
    QPainterPath shape;
    shape.addRoundedRect(square, 9, 9);
    painter.fillPath(shape, Palette::withOpacity(Palette::interfaceAccent(), 0.15));
    Symbols::draw(painter, square, symbol, 18, Palette::interfaceAccent());
    return tile;
}

// The locale's short date, with the year in full: a two-digit year would be read in the wrong
// century.
QString expiryDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // "dd/MM/yy" becomes "dd/MM/yyyy". The test is needed because a format that already has "yyyy"
    // contains "yy" twice and would come out with eight y's.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

} // namespace

// Lays the sheet out from top to bottom, then connects the model and fills the widgets. The
// connections come after the build so that a signal from the model finds the widgets in place.
DocumentEditorSheet::DocumentEditorSheet(DocumentEditorViewModel& editor, ModelContext& context, QWidget* parent)
    : QDialog(parent)
    , m_editor(&editor)
    , m_context(context)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(editor.title());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addSpacing(18);
    layout->addWidget(buildForm());
    // Pages are collected here for a new document only. For an existing one m_pages is not built,
    // and showPages, refresh and applyColours each test for that.
    if (!editor.item())
        layout->addWidget(buildPages());

    // The banner is a direct child: the sheet paints its glass surface, whose shadow reaches past it.
    layout->addWidget(buildBanner());

    m_error = sheetLabel({}, 12, this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(0, 10, 0, 0);
    layout->addWidget(m_error);

    layout->addSpacing(16);
    m_divider = new QFrame(this);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    layout->addWidget(m_divider);
    layout->addSpacing(16);
    layout->addWidget(buildFooter());
    // Fixed before adjustSize below, so that the height is worked out for the width the sheet
    // really has.
    setFixedWidth(sheetWidth);

    new PageIntakeAlerts(editor.intake(), this);
    connect(&editor, &DocumentEditorViewModel::changed, this, &DocumentEditorSheet::refresh);
    connect(&editor, &DocumentEditorViewModel::newPagesChanged, this, &DocumentEditorSheet::showPages);
    // The sheet can outlive its editor. The drop zone was given the editor's intake, so it has to
    // go at the same time.
    connect(&editor, &QObject::destroyed, this, [this] {
        // Its intake went with it; nothing may start a run on it any more.
        delete m_dropZone;
        m_dropZone = nullptr;
        // Without `finished`: the owner let the editor go, and may already have opened the next one.
        hide();
    });
    connect(&Appearance::shared(), &Appearance::changed, this, &DocumentEditorSheet::applyColours);
    // showPages returns at once when there is no page section, so the first fill is left to
    // applyColours, which ends in refresh in both cases. adjustSize comes last, when the visible
    // lines are known.
    showPages();
    applyColours();
    adjustSize();
}

DocumentEditorSheet::~DocumentEditorSheet() = default;

QWidget* DocumentEditorSheet::buildHeader()
{
    auto* header = new QWidget(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_kindSymbol = new QLabel(header);
    m_kindSymbol->setObjectName(QStringLiteral("kindSymbol"));
    m_kindSymbol->setFixedSize(kindTileSide, kindTileSide);
    layout->addWidget(m_kindSymbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = sheetLabel(m_editor->title(), 17, header, QFont::Bold);
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle = sheetLabel(tr("Pages are encrypted on this computer before they are saved"), 11, header);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    layout->addLayout(texts);
    layout->addStretch();
    return header;
}

// `control` is what goes into the grid, and `field` is the input inside it when `control` is just
// a wrapper. The label is appended to m_rowLabels, where applyColours finds it and where buildForm
// picks up the newest one with back().
void DocumentEditorSheet::addRow(int row, const QString& text, QWidget* control, QWidget* field)
{
    QLabel* label = sheetLabel(text, 13, control->parentWidget());
    // The label is aligned to the top of its cell but given the control's preferred height, so its
    // text, centred in that height, lines up with the control.
    label->setMinimumHeight(control->sizeHint().height());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Names the field for screen readers.
    label->setBuddy(field ? field : control);
    m_rowLabels.push_back(label);
    m_grid->addWidget(label, row, 0, Qt::AlignTop);
    m_grid->addWidget(control, row, 1);
}

// Creates the input rows and ties them to the model. Combo boxes use `activated` and line edits
// `textEdited`, which fire for user input and not for values set in code, so refresh can write to
// those without an echo.
QWidget* DocumentEditorSheet::buildForm()
{
    auto* form = new QWidget(this);
    m_grid = new QGridLayout(form);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(10);
    m_grid->setColumnStretch(1, 1);
    // A picker keeps its own width at the leading edge of the control column.
    const auto leading = [form](QWidget* control) {
        // The wrapper holds one control and nothing else. refresh depends on that: it hides the
        // date and reminder rows through the control's parentWidget().
        auto* row = new QWidget(form);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(control, 0, Qt::AlignLeft);
        return row;
    };

    m_kind = new QComboBox(form);
    m_kind->setObjectName(QStringLiteral("kind"));
    // The numeric kind travels as item data: the slot below turns it back into a kind, and refresh
    // looks it up with findData. The order of the entries can therefore change without affecting
    // either.
    for (const DocumentKind::Value kind : DocumentKind::allCases)
        m_kind->addItem(DocumentsViewModel::kindTitle(kind), int(kind));
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        if (m_editor)
            m_editor->setKind(DocumentKind::Value(m_kind->itemData(index).toInt()));
    });
    addRow(0, tr("Type"), leading(m_kind), m_kind);

    m_name = new QLineEdit(form);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(tr("e.g. My Passport"));
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_editor)
            m_editor->setName(text);
    });
    addRow(1, tr("Name"), m_name);

    m_idNumber = new QLineEdit(form);
    m_idNumber->setObjectName(QStringLiteral("idNumber"));
    m_idNumber->setPlaceholderText(tr("Optional"));
    connect(m_idNumber, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_editor)
            m_editor->setIDNumber(text);
    });
    addRow(2, tr("Document number"), m_idNumber);

    // "Other" for none, then the groups by their order.
    m_group = new QComboBox(form);
    m_group->setObjectName(QStringLiteral("group"));
    // Added without item data, so its QVariant is invalid and the slot below passes nullopt for
    // it. It has to stay first, because refresh uses index 0 for no group.
    m_group->addItem(tr("Other"));
    try {
        for (const std::shared_ptr<DocumentGroup>& group : currentGroups())
            m_group->addItem(group->decryptedName(), group->id);
    } catch (const std::exception&) {
        // Only "Other" then; Save reads the groups again.
    }
    connect(m_group, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_group->itemData(index);
        if (m_editor)
            m_editor->setGroupID(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
    });
    addRow(3, tr("Group"), leading(m_group), m_group);

    m_hasExpiryDate = new QCheckBox(form);
    m_hasExpiryDate->setObjectName(QStringLiteral("hasExpiryDate"));
    // Unlike `activated` and `textEdited`, `toggled` also fires when refresh calls setChecked.
    // m_refreshing keeps that from being sent back to the model as a user's choice.
    connect(m_hasExpiryDate, &QCheckBox::toggled, this, [this](bool on) {
        if (m_editor && !m_refreshing)
            m_editor->setHasExpiryDate(on);
    });
    addRow(4, tr("Has expiry date"), m_hasExpiryDate);

    m_expiryDate = new QDateEdit(form);
    m_expiryDate->setObjectName(QStringLiteral("expiryDate"));
    m_expiryDate->setCalendarPopup(true);
    m_expiryDate->setDisplayFormat(expiryDateFormat());
    // dateChanged is emitted for setDate as well, so it needs the same m_refreshing test as the
    // check box.
    connect(m_expiryDate, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (m_editor && !m_refreshing)
            m_editor->setExpiryDate(date);
    });
    addRow(5, tr("Expiry date"), leading(m_expiryDate), m_expiryDate);
    // Must directly follow its addRow, since back() is the label of whichever row was added last.
    // The reminder label further down is taken the same way.
    m_expiryDateLabel = m_rowLabels.back();

    m_reminder = new QComboBox(form);
    m_reminder->setObjectName(QStringLiteral("reminder"));
    for (const DocumentReminderOption::Value option : DocumentReminderOption::allCases)
        m_reminder->addItem(DocumentReminderOption(option).label(), qint64(option));
    connect(m_reminder, &QComboBox::activated, this, [this](int index) {
        // fromRawValue gives an optional, so item data that stands for no known option is ignored
        // instead of reaching the model.
        const auto option = DocumentReminderOption::fromRawValue(m_reminder->itemData(index).toLongLong());
        if (m_editor && option)
            m_editor->setReminder(*option);
    });
    addRow(6, tr("Reminder"), leading(m_reminder), m_reminder);
    m_reminderLabel = m_rowLabels.back();
    return form;
}

// Builds the page strip with the drop zone followed by a stretch. showPages later inserts the
// tiles before the zone and takes the zone's place in the row as the mark where the tiles end.
QWidget* DocumentEditorSheet::buildPages()
{
    m_pages = new QWidget(this);
    m_pages->setObjectName(QStringLiteral("pages"));
    auto* layout = new QVBoxLayout(m_pages);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(18);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new SectionLabel(tr("Pages"), m_pages), 0, Qt::AlignBaseline);
    m_pageCount = sheetLabel({}, 11, m_pages);
    m_pageCount->setObjectName(QStringLiteral("pageCount"));
    heading->addWidget(m_pageCount, 0, Qt::AlignBaseline);
    heading->addStretch();
    layout->addLayout(heading);
    layout->addSpacing(8);

    m_pageScroller = new QScrollArea(m_pages);
    m_pageScroller->setObjectName(QStringLiteral("pageScroller"));
    m_pageScroller->setFrameShape(QFrame::NoFrame);
    m_pageScroller->setWidgetResizable(true);
    m_pageScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pageScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* row = new QWidget(m_pageScroller);
    m_pageRow = new QHBoxLayout(row);
    m_pageRow->setContentsMargins(0, 0, 0, 0);
    m_pageRow->setSpacing(10);
    m_dropZone = new PageDropZone(
        m_editor->intake(),
        [editor = m_editor](const QList<PageCandidate>& pages) {
            if (editor)
                editor->addPages(pages);
        },
        row);
    m_dropZone->setObjectName(QStringLiteral("dropZone"));
    m_pageRow->addWidget(m_dropZone, 0, Qt::AlignVCenter);
    m_pageRow->addStretch();
    // The row gets its layout and contents first: QScrollArea expects a widget's layout to be in
    // place when setWidget is called.
    m_pageScroller->setWidget(row);
    // Room for a tile with its caption and for the scroll bar, so that neither covers the other.
    const int tileHeight = PageThumbnail(QImage(), QStringLiteral("Page 1")).sizeHint().height();
    m_pageScroller->setFixedHeight(std::max(tileHeight, int(PageDropZone::tileHeight))
                                   + m_pageScroller->horizontalScrollBar()->sizeHint().height());
    layout->addWidget(m_pageScroller);
    return m_pages;
}

// Returns the wrapper that carries the space above the banner, not m_banner itself. refresh shows
// and hides that wrapper, so the 12 px disappear along with the banner instead of leaving a gap.
QWidget* DocumentEditorSheet::buildBanner()
{
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("suggestion"));
    auto* layout = new QHBoxLayout(m_banner);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    m_bannerSymbol = new QLabel(m_banner);
    layout->addWidget(m_bannerSymbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_bannerTitle = sheetLabel({}, 12, m_banner, QFont::DemiBold);
    m_bannerTitle->setObjectName(QStringLiteral("suggestionTitle"));
    m_bannerDetail = sheetLabel({}, 11, m_banner);
    m_bannerDetail->setObjectName(QStringLiteral("suggestionDetail"));
    texts->addWidget(m_bannerTitle);
    texts->addWidget(m_bannerDetail);
    layout->addLayout(texts, 1);
    m_notNow = new BrandCapsuleButton(tr("Not Now"), false, m_banner);
    m_notNow->setObjectName(QStringLiteral("notNow"));
    connect(m_notNow, &QAbstractButton::clicked, this, [this] {
        // Dropping the suggestion is the whole of "Not Now": with none in the model, refresh hides
        // the banner row.
        if (m_editor)
            m_editor->setSuggestion(std::nullopt);
    });
    layout->addWidget(m_notNow, 0, Qt::AlignVCenter);
    m_fillIn = new BrandCapsuleButton(tr("Fill In"), true, m_banner);
    m_fillIn->setObjectName(QStringLiteral("fillIn"));
    connect(m_fillIn, &QAbstractButton::clicked, this, [this] {
        if (m_editor)
            m_editor->applySuggestion();
    });
    layout->addWidget(m_fillIn, 0, Qt::AlignVCenter);

    // 12 above the banner, outside its surface.
    auto* spaced = new QWidget(this);
    auto* spacing = new QVBoxLayout(spaced);
    spacing->setContentsMargins(0, 12, 0, 0);
    spacing->addWidget(m_banner);
    spaced->setObjectName(QStringLiteral("suggestionRow"));
    return spaced;
}

QWidget* DocumentEditorSheet::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), footer);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default, and one that has the focus would take Return for
    // itself. Opting out leaves Return to Save even while Cancel is focused.
    m_cancel->setAutoDefault(false);
    // Escape closes the sheet the same way (QDialog's own cancel key).
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_cancel);
    // The one default button: Return presses it, and does nothing while it is disabled.
    m_save = new QPushButton(tr("Save"), footer);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &DocumentEditorSheet::save);
    layout->addWidget(m_save);
    return footer;
}

// The error label wraps, so the height depends on the width. Asking the layout for its height at
// sheetWidth gives the real one, where a plain size hint could assume another line width.
QSize DocumentEditorSheet::sizeHint() const
{
    QLayout* content = layout();
    const int height
        = content->hasHeightForWidth() ? content->totalHeightForWidth(sheetWidth) : content->totalSizeHint().height();
    return { sheetWidth, height };
}

// The sort is stable, so groups with an equal `order` stay as fetched: orders 2, 0, 2 give 0, then
// the first 2, then the second. An exception from the fetch passes through, and both callers catch
// it.
std::vector<std::shared_ptr<DocumentGroup>> DocumentEditorSheet::currentGroups() const
{
    std::vector<std::shared_ptr<DocumentGroup>> groups = m_context.fetch<DocumentGroup>();
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    return groups;
}

// Starts loading the initial URLs on the first show and not during construction. m_shown stays
// set, so hiding the sheet and showing it again does not load them twice.
void DocumentEditorSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown || !m_editor)
        return;
    m_shown = true;
    m_editor->loadInitialURLs();
}

void DocumentEditorSheet::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // isVisibleTo also answers false when the wrapper around the banner is hidden, which is how
    // refresh hides it.
    if (!m_banner->isVisibleTo(this))
        return;
    QPainter painter(this);
    // The banner sits inside its wrapper, so its position has to be mapped into the sheet's
    // coordinates. Painting happens beneath the children, and the banner's labels and buttons end
    // up on top of the surface.
    const QRect surface(m_banner->mapTo(this, QPoint(0, 0)), m_banner->size());
    GlassSurface::paint(painter, surface, bannerCornerRadius, Appearance::shared().colorScheme(),
                        Appearance::shared().reduceTransparency());
}

// Palettes, pixmaps and icons hold fixed colours once made, so they are made anew when the
// appearance changes. The closing update() repaints the banner's surface and shadow, which the
// sheet draws itself.
void DocumentEditorSheet::applyColours()
{
    const QColor secondary = Palette::secondary();
    setLabelColour(m_subtitle, secondary);
    for (QLabel* label : m_rowLabels)
        setLabelColour(label, secondary);
    if (m_pageCount)
        setLabelColour(m_pageCount, secondary);
    setLabelColour(m_bannerDetail, secondary);
    setLabelColour(m_error, Palette::danger());
    m_bannerSymbol->setPixmap(
        Symbols::pixmap(QStringLiteral("text.viewfinder"), 13, Palette::interfaceAccent(), devicePixelRatioF()));
    for (int index = 0; index < m_kind->count(); ++index) {
        const DocumentKind kind = DocumentKind::Value(m_kind->itemData(index).toInt());
        m_kind->setItemIcon(index, Symbols::icon(kind.symbolName(), 13, Palette::primary()));
    }
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, Palette::primary(Palette::current(), 0.12));
    m_divider->setPalette(divider);
    // The kind's tile is drawn again in the new colours.
    m_kindSymbol->setProperty("systemImage", QVariant());
    refresh();
    update();
}

// Throws away the tiles and makes them again from the model's list. It ends in refresh because the
// page count, the drop zone and the Save button depend on that list too.
void DocumentEditorSheet::showPages()
{
    if (!m_pages || !m_editor)
        return;
    // Everything before the drop zone is a tile.
    while (m_pageRow->count() > 0 && m_pageRow->itemAt(0)->widget() != m_dropZone) {
        // takeAt passes the layout item to the caller but does not touch its widget, so the two
        // are deleted separately.
        QLayoutItem* item = m_pageRow->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QList<QByteArray>& pages = m_editor->newPages();
    int shown = 0;
    // Two counters run here: `index` is the place in the model's list, `shown` the place in the
    // row. If the second of three pages cannot be decoded, the tiles read "Page 1" and "Page 2",
    // and the second one removes index 2.
    for (qsizetype index = 0; index < pages.size(); ++index) {
        // Each tile removes the page it shows, also when a page before it could not be shown.
        const QImage image = ImageCoding::decodeUpright(pages[index], PageThumbnail::decodePixels);
        if (image.isNull())
            continue;
        auto* tile = new PageThumbnail(image, tr("Page %1").arg(shown + 1), m_pageRow->parentWidget());
        tile->setObjectName(QStringLiteral("page%1").arg(shown + 1));
        auto* remove = new QAction(tr("Remove Page"), tile);
        remove->setObjectName(QStringLiteral("removePage"));
        connect(remove, &QAction::triggered, this, [this, index] {
            if (m_editor)
                m_editor->removeNewPage(index);
        });
        tile->addAction(remove);
        tile->setContextMenuPolicy(Qt::ActionsContextMenu);
        // Inserting at `shown` puts the tile behind the earlier ones and pushes the drop zone and
        // the stretch along.
        m_pageRow->insertWidget(shown, tile, 0, Qt::AlignVCenter);
        ++shown;
    }
    refresh();
}

// Copies the model's state into the widgets and resizes the sheet if a line appeared or went away.
// A call made while another is running returns at once, so a signal raised by the writing cannot
// start it again.
void DocumentEditorSheet::refresh()
{
    if (m_refreshing || !m_editor || !m_save)
        return;
    m_refreshing = true;
    const DocumentEditorViewModel& model = *m_editor;
    // These are the parts whose coming and going changes the height. The date field stands for the
    // reminder row as well, because both follow hasExpiryDate. m_dropZone can be null, hence the
    // tests in the loops.
    QWidget* const lines[] = { m_expiryDate, m_banner, m_error, m_dropZone };
    bool wasShown[std::size(lines)];
    // isVisibleTo asks whether a part would show if the sheet were open, so the comparison also
    // works before the first show, when plain isVisible is false throughout.
    for (size_t i = 0; i < std::size(lines); ++i)
        wasShown[i] = lines[i] && lines[i]->isVisibleTo(this);

    setWindowTitle(model.title());
    m_title->setText(model.title());
    const QString symbol = model.kind().symbolName();
    // The name of the drawn symbol is kept as a property on the label, which spares drawing the
    // tile again on refreshes that leave the kind alone.
    if (m_kindSymbol->property("systemImage").toString() != symbol) {
        m_kindSymbol->setPixmap(kindTile(symbol, devicePixelRatioF()));
        m_kindSymbol->setProperty("systemImage", symbol);
    }
    m_kind->setCurrentIndex(m_kind->findData(int(model.kind())));
    showFieldText(m_name, model.name());
    showFieldText(m_idNumber, model.idNumber());
    const std::optional<QUuid>& groupID = model.groupID();
    // A group that is not offered is saved as none, so the picker says so.
    m_group->setCurrentIndex(groupID ? std::max(0, m_group->findData(*groupID)) : 0);
    m_hasExpiryDate->setChecked(model.hasExpiryDate());
    if (m_expiryDate->date() != model.expiryDate())
        m_expiryDate->setDate(model.expiryDate());
    m_reminder->setCurrentIndex(m_reminder->findData(model.reminder().days()));
    // For the two controls the wrapper is hidden and not the control alone, together with the
    // row's label, so that no part of the row keeps taking up space.
    for (QWidget* row : { static_cast<QWidget*>(m_expiryDateLabel), m_expiryDate->parentWidget(),
                          static_cast<QWidget*>(m_reminderLabel), m_reminder->parentWidget() })
        row->setVisible(model.hasExpiryDate());

    if (m_pages) {
        // The count comes from the model's list and not from the tiles, so a page that could not
        // be decoded still counts towards the limit. The zone is hidden as soon as the count
        // reaches maxDocumentPages.
        const qsizetype count = model.newPages().size();
        m_pageCount->setText(count == 0 ? tr("At least one page is needed")
                                        : tr("%1 of %2").arg(count).arg(maxDocumentPages));
        if (m_dropZone) {
            m_dropZone->setPageCount(count);
            m_dropZone->setVisible(count < maxDocumentPages);
        }
    }

    const std::optional<MRZDetails>& suggestion = model.suggestion();
    m_banner->parentWidget()->setVisible(suggestion.has_value());
    if (suggestion) {
        m_bannerTitle->setText(tr("Found %1 details").arg(DocumentsViewModel::kindTitle(suggestion->kind)));
        m_bannerDetail->setText(tr("Number %1 · expires %2")
                                    .arg(suggestion->documentNumber, DateStyle::abbreviated(suggestion->expiryDate)));
    }

    m_error->setText(model.errorMessage().value_or(QString()));
    m_error->setVisible(model.errorMessage().has_value());
    m_save->setEnabled(model.canSave());
    // Reset after the last widget is written and before the sizing below, which reads nothing but
    // visibility.
    m_refreshing = false;

    // The height follows the content, shrinking too when a line goes away. Layouts learn of a line
    // shown or hidden only through posted events; tell them now, so that the sheet never flickers.
    bool resized = false;
    for (size_t i = 0; i < std::size(lines); ++i) {
        QWidget* line = lines[i];
        if (!line || line->isVisibleTo(this) == wasShown[i])
            continue;
        // Walks from the line's parent up to just below the sheet, so that nested layouts drop
        // their cached sizes from the inside out. For the date field that is its wrapper and then
        // the form; the error label sits directly on the sheet and needs no walk.
        for (QWidget* ancestor = line->parentWidget(); ancestor && ancestor != this;
             ancestor = ancestor->parentWidget())
            ancestor->updateGeometry();
        resized = true;
    }
    if (resized) {
        adjustSize();
        // The banner may have moved or vanished with the new height, and its surface is painted by
        // the sheet, so the sheet itself has to be repainted.
        update();
    }
}

void DocumentEditorSheet::save()
{
    // The isSaving test keeps a second click or Return from starting another save while the first
    // is still running.
    if (!m_editor || !m_editor->canSave() || m_editor->isSaving())
        return;
    std::vector<std::shared_ptr<DocumentGroup>> groups;
    try {
        // Read again instead of reusing the picker's entries, which were filled when the sheet was
        // built and may be out of date or, after a failed read, hold just "Other".
        groups = currentGroups();
    } catch (const std::exception& error) {
        // Without the groups the document would lose its own: store nothing.
        m_editor->setErrorMessage(tr("Failed to save item:") + u' ' + Error::describe(error, "DocumentEditorSheet"));
        return;
    }
    // Passing `this` as context runs the continuation in the sheet's thread and drops it if the
    // sheet has been destroyed. When the result is false the sheet stays open with the user's
    // input.
    m_editor->save(m_context, groups).then(this, [this](bool saved) {
        // A sheet closed meanwhile stays closed.
        if (saved && isVisible())
            accept();
    });
}
