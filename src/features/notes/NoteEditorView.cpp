#include "features/notes/NoteEditorView.h"

#include "app/editing/PasteLimit.h"
#include "app/kit/Appearance.h"
#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/TrashedItemBanner.h"
#include "app/layout/text/MenuText.h"
#include "common/DateStyle.h"
#include "common/WorkerTask.h"
#include "features/notes/NoteScanImport.h"
#include "features/notes/NotesViewModel.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/ModelContext.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The file name endings of the images and PDF files a note reads text from.
bool isScanFile(const QString& path)
{
    static const QStringList suffixes
        = { QStringLiteral("pdf"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
            QStringLiteral("png"),  QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("tif"),
            QStringLiteral("tiff"), QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp") };
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

bool isPDFFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0;
}

// Reads dropped files on a worker, in order; only regular files within the size limit, so that a
// pipe or a huge file cannot hold it. What cannot be read is left out without a word.
std::vector<ScanItem> readOfferedFiles(const QStringList& paths)
{
    std::vector<ScanItem> items;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > NotesViewModel::maxImportFileSize)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ScanItem item { file.read(NotesViewModel::maxImportFileSize + 1), isPDFFile(path), info.fileName() };
        if (file.error() != QFileDevice::NoError || item.bytes.size() > NotesViewModel::maxImportFileSize)
            continue;
        items.push_back(std::move(item));
    }
    return items;
}

// The document's text exactly as typed: Qt's plain text would turn no-break spaces into spaces.
QString exactText(const QTextDocument& document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// The title: wraps onto further lines as it grows instead of scrolling sideways, and takes no line
// breaks from the keyboard. Images and files offered to it go to the pane; text longer than a
// title holds is refused.
class NoteTitleField final : public QTextEdit
{
public:
    NoteTitleField(NoteEditorView& pane, QWidget* parent)
        : QTextEdit(parent)
        , m_pane(pane)
    {
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setTabChangesFocus(true);
        document()->setDocumentMargin(0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return !NoteEditorView::offersScans(*source) && QTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!PasteLimit::admits(textCursor(), *source, NoteEditorView::maxTitleLength)) {
            m_pane.refusePaste(NoteEditorView::maxTitleLength);
            return;
        }
        QTextEdit::insertFromMimeData(source);
    }

private:
    void fitHeight()
    {
        document()->setTextWidth(viewport()->width());
        const int height = qCeil(document()->size().height());
        const int lineHeight = fontMetrics().height();
        setFixedHeight(std::max(height, lineHeight) + frameWidth() * 2);
    }

    NoteEditorView& m_pane;
};

// The body: plain text laid out only as far as it is seen, so that a long note opens and scrolls
// at once. Pasted or dropped images and PDF files go to the pane; text longer than a note holds is
// refused.
class NoteBodyEditor final : public QPlainTextEdit
{
public:
    NoteBodyEditor(NoteEditorView& pane, QWidget* parent)
        : QPlainTextEdit(parent)
        , m_pane(pane)
    {
        setFrameShape(QFrame::NoFrame);
        // A long run without spaces (a key, a link) wraps too, rather than scrolling sideways.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTabChangesFocus(false);
        document()->setDocumentMargin(0);
    }

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return NoteEditorView::offersScans(*source) || QPlainTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        // Never their names or a picture's markup as text, whether or not the note takes them.
        if (NoteEditorView::offersScans(*source)) {
            m_pane.importScans(*source);
            return;
        }
        if (!PasteLimit::admits(textCursor(), *source, NoteEditorView::maxBodyLength)) {
            m_pane.refusePaste(NoteEditorView::maxBodyLength);
            return;
        }
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    NoteEditorView& m_pane;
};

// The first image of a paste or drop as file bytes: the formats a camera, a browser or a
// screenshot tool put on the clipboard, else the picture Qt holds, as PNG.
const QStringList& imageFormats()
{
    static const QStringList formats
        = { QStringLiteral("image/png"),  QStringLiteral("image/jpeg"), QStringLiteral("image/tiff"),
            QStringLiteral("image/heic"), QStringLiteral("image/heif"), QStringLiteral("image/webp"),
            QStringLiteral("image/gif"),  QStringLiteral("image/bmp") };
    return formats;
}

const QString pdfFormat = QStringLiteral("application/pdf");

// Local scan files among the URLs of a paste or drop.
QStringList offeredFiles(const QMimeData& data)
{
    QStringList files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile() && isScanFile(url.toLocalFile()))
            files.append(url.toLocalFile());
    }
    return files;
}

std::optional<QByteArray> offeredImage(const QMimeData& data)
{
    for (const QString& format : imageFormats()) {
        const QByteArray bytes = data.data(format);
        if (!bytes.isEmpty())
            return bytes;
    }
    if (!data.hasImage())
        return std::nullopt;
    const QImage image = qvariant_cast<QImage>(data.imageData());
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

} // namespace

NoteEditorView::NoteEditorView(std::shared_ptr<Note> note, ModelContext& context, ScanRecognizer recognizer,
                               bool focusTitle, std::function<void()> restore, std::function<void()> deletePermanently,
                               QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::make_unique<NoteEditorViewModel>(std::move(note), context))
    , m_context(context)
    , m_recognizer(std::move(recognizer))
    , m_focusTitle(focusTitle)
{
    setObjectName(QStringLiteral("NoteEditorView"));
    setAcceptDrops(true);

    // The banner's surface lines up with the fields; its shadow reaches into the margins.
    const QMargins shadow = GlassSurface::shadowMargins();
    const int outerLeft = std::max(0, horizontalMargin - shadow.left());
    const int outerRight = std::max(0, horizontalMargin - shadow.right());
    const int fieldLeft = horizontalMargin - outerLeft;
    const int fieldRight = horizontalMargin - outerRight;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(outerLeft, std::max(0, verticalMargin - shadow.top()), outerRight, verticalMargin);
    layout->setSpacing(0);
    const auto addRow = [layout, fieldRight](QWidget* widget, int left, int stretch = 0) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(left, 0, fieldRight, 0);
        row->addWidget(widget);
        layout->addLayout(row, stretch);
    };

    m_banner = new TrashedItemBanner(std::nullopt, std::move(restore), std::move(deletePermanently), this);
    layout->addWidget(m_banner);
    layout->addSpacing(std::max(0, spacing - shadow.bottom()));

    // The information bar: group menu, save status, lock mark.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(8);
    m_groupButton = new BrandCapsuleButton(QString(), false, bar);
    m_groupButton->setObjectName(QStringLiteral("noteGroupMenu"));
    m_groupButton->setSystemImage(QStringLiteral("folder"));
    m_groupButton->setToolTip(tr("Group"));
    connect(m_groupButton, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = groupMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_groupButton->mapToGlobal(QPoint(0, m_groupButton->height())));
    });
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("noteStatus"));
    m_status->setFont(systemFont(statusPixelSize));
    m_lockMark = new QLabel(bar);
    m_lockMark->setObjectName(QStringLiteral("noteLockMark"));
    m_lockMark->setAccessibleName(tr("Encrypted"));
    m_lockMark->setToolTip(tr("Encrypted on this computer"));
    barLayout->addWidget(m_groupButton, 0, Qt::AlignVCenter);
    barLayout->addWidget(m_status, 0, Qt::AlignVCenter);
    barLayout->addWidget(m_lockMark, 0, Qt::AlignVCenter);
    barLayout->addStretch();
    addRow(bar, std::max(0, fieldLeft - BrandCapsuleButton::shadowMargins().left()));
    layout->addSpacing(std::max(0, spacing - BrandCapsuleButton::shadowMargins().bottom()));

    m_title = new NoteTitleField(*this, this);
    m_title->setObjectName(QStringLiteral("noteTitle"));
    m_title->setPlaceholderText(tr("Title"));
    m_title->setFont(systemFont(titlePixelSize, QFont::Bold));
    addRow(m_title, fieldLeft);
    layout->addSpacing(spacing);

    m_body = new NoteBodyEditor(*this, this);
    m_body->setObjectName(QStringLiteral("noteBody"));
    m_body->setFont(systemFont(bodyPixelSize));
    addRow(m_body, fieldLeft, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("noteError"));
    m_error->setFont(systemFont(errorPixelSize));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    layout->addSpacing(spacing);
    addRow(m_error, fieldLeft);

    showTitle();
    showBody();
    connect(m_title, &QTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_viewModel->setTitle(exactText(*m_title->document()));
    });
    // The model reads the body when it saves, not on every keystroke.
    m_viewModel->setBodyReader([body = m_body] { return exactText(*body->document()); });
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncing)
            m_viewModel->bodyEdited();
    });
    // Changes the model makes itself: a title taken from the body, recognised text appended.
    connect(m_viewModel.get(), &NoteEditorViewModel::titleChanged, this, &NoteEditorView::showTitle);
    connect(m_viewModel.get(), &NoteEditorViewModel::bodyChanged, this, &NoteEditorView::showBody);
    connect(m_viewModel.get(), &NoteEditorViewModel::lastSavedChanged, this, &NoteEditorView::showStatus);
    connect(m_viewModel.get(), &NoteEditorViewModel::errorMessageChanged, this, &NoteEditorView::showError);
    connect(&m_context, &ModelContext::didSave, this, &NoteEditorView::refresh);
    connect(&m_context, &ModelContext::didRollback, this, &NoteEditorView::refresh);
    connect(&Appearance::shared(), &Appearance::changed, this, &NoteEditorView::applyColours);
    applyColours();
    refresh();
}

NoteEditorView::~NoteEditorView()
{
    // Deleted while shown (the screen went with its window): the same save as going away.
    saveOnDisappear();
    m_viewModel->setBodyReader({});
    m_title->disconnect(this);
    m_body->disconnect(this);
}

void NoteEditorView::saveOnDisappear()
{
    if (!m_saveOnDisappear && !m_viewModel->hasPendingSave())
        return;
    m_saveOnDisappear = false;
    m_viewModel->save();
}

void NoteEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_saveOnDisappear = true;
    if (m_focusTitle) {
        // Only the first time the editor of a note just made is shown.
        m_focusTitle = false;
        m_title->setFocus(Qt::OtherFocusReason);
    }
}

void NoteEditorView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is no going away.
    if (!event->spontaneous())
        saveOnDisappear();
}

void NoteEditorView::refresh()
{
    const bool trashed = m_viewModel->isTrashed();
    const bool editable = !trashed && m_viewModel->isReadable();
    m_banner->setVisible(trashed);
    m_banner->setDeletedAt(note()->deletedAt);
    m_title->setEnabled(editable);
    m_body->setEnabled(editable);
    m_groupButton->setEnabled(!trashed);
    const QString group = note()->group ? note()->group->decryptedName() : tr("No Group");
    if (m_groupButton->text() != group) {
        m_groupButton->setText(group);
        m_groupButton->updateGeometry();
    }
    showStatus();
    showError();
}

void NoteEditorView::refusePaste(qsizetype limit)
{
    m_viewModel->setErrorMessage(PasteLimit::refusal(limit));
}

void NoteEditorView::showTitle()
{
    if (exactText(*m_title->document()) == m_viewModel->title())
        return;
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    m_title->setPlainText(m_viewModel->title());
    m_title->moveCursor(QTextCursor::End);
}

void NoteEditorView::showBody()
{
    // Only for changes the model makes itself (recognised text appended), never per keystroke.
    const QString& body = m_viewModel->body();
    const QString shown = exactText(*m_body->document());
    if (shown == body)
        return;
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    if (!shown.isEmpty() && body.startsWith(shown)) {
        // Text appended: the rest goes after what is there, keeping the cursor and the undo steps.
        QTextCursor end(m_body->document());
        end.movePosition(QTextCursor::End);
        end.insertText(body.sliced(shown.size()));
        return;
    }
    m_body->setPlainText(body);
    m_body->document()->clearUndoRedoStacks();
}

void NoteEditorView::showStatus()
{
    const std::optional<Timestamp>& saved = m_viewModel->lastSaved();
    m_status->setText(saved ? tr("Saved %1").arg(QLocale().toString(saved->toDateTime().time(), QLocale::ShortFormat))
                            : tr("Created %1").arg(DateStyle::abbreviated(note()->createdAt.toDateTime().date())));
}

void NoteEditorView::showError()
{
    const std::optional<QString>& message = m_viewModel->errorMessage();
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

QMenu* NoteEditorView::groupMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("noteGroupEntries"));
    QPointer<NoteEditorView> self(this);
    menu->addAction(tr("Other"), this, [self] {
        if (!self)
            return;
        self->m_viewModel->moveToGroup(nullptr);
        self->refresh();
    });
    NotesViewModel::Groups groups;
    try {
        groups = m_context.fetch<NoteGroup>();
    } catch (const std::exception&) {
        // Without the groups the note can still leave its group.
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a->order < b->order; });
    for (const auto& group : groups) {
        // A name as the user typed it, cut to a menu's width.
        QAction* entry = menu->addAction(MenuText::entry(group->decryptedName(), menu->font()));
        connect(entry, &QAction::triggered, this, [self, group] {
            if (!self)
                return;
            self->m_viewModel->moveToGroup(group);
            self->refresh();
        });
    }
    return menu;
}

bool NoteEditorView::takesScans() const
{
    // Text that would never be stored is not read at all.
    return !m_viewModel->isTrashed() && m_viewModel->isReadable();
}

bool NoteEditorView::offersScans(const QMimeData& data)
{
    // Formats only: asking a drag for its data would fetch it from the other program on every move.
    if (data.hasUrls() && !offeredFiles(data).isEmpty())
        return true;
    if (data.hasText())
        return false;
    const QStringList formats = data.formats();
    return data.hasImage() || formats.contains(pdfFormat)
        || std::any_of(imageFormats().begin(), imageFormats().end(),
                       [&](const QString& format) { return formats.contains(format); });
}

std::optional<NoteEditorView::OfferedScans> NoteEditorView::scansIn(const QMimeData& data)
{
    if (!offersScans(data))
        return std::nullopt;
    if (QStringList files = offeredFiles(data); !files.isEmpty())
        return OfferedScans { {}, std::move(files) };
    if (const QByteArray pdf = data.data(pdfFormat); !pdf.isEmpty())
        return OfferedScans { { ScanItem { pdf, true } }, {} };
    if (std::optional<QByteArray> image = offeredImage(data))
        return OfferedScans { { ScanItem { std::move(*image), false } }, {} };
    return std::nullopt;
}

bool NoteEditorView::importScans(const QMimeData& data)
{
    if (!takesScans())
        return false;
    std::optional<OfferedScans> offered = scansIn(data);
    if (!offered)
        return false;
    if (offered->files.isEmpty())
        return m_viewModel->importScans(std::move(offered->items), m_recognizer);
    // Files are read off the main thread too; their text goes where the note is by then, as for
    // any import that outlives its editor.
    WorkerTask::run(
        &m_context, [files = std::move(offered->files)] { return readOfferedFiles(files); },
        [note = note(), context = QPointer<ModelContext>(&m_context),
         recognizer = m_recognizer](WorkerOutcome<std::vector<ScanItem>> outcome) {
            const std::vector<ScanItem>& items = outcome.value();
            if (!context || items.empty() || note->deletedAt)
                return;
            if (NoteEditorViewModel* editor = NoteEditorViewModel::editorShowing(*note))
                editor->importScans(items, recognizer);
            else
                NoteScanImport::start(note, *context, items, recognizer);
        });
    return true;
}

void NoteEditorView::dragEnterEvent(QDragEnterEvent* event)
{
    if (takesScans() && offersScans(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteEditorView::dragMoveEvent(QDragMoveEvent* event)
{
    if (takesScans() && offersScans(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteEditorView::dropEvent(QDropEvent* event)
{
    if (importScans(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteEditorView::applyColours()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_status->setPalette(palette);
    palette.setColor(QPalette::WindowText, Palette::danger());
    m_error->setPalette(palette);
    m_lockMark->setPixmap(
        Symbols::pixmap(QStringLiteral("lock.fill"), lockPixelSize, Palette::secondary(), devicePixelRatioF()));
    // The fields sit on the window's background, without a box of their own.
    for (QAbstractScrollArea* field :
         { static_cast<QAbstractScrollArea*>(m_title), static_cast<QAbstractScrollArea*>(m_body) }) {
        QPalette fieldPalette = field->palette();
        fieldPalette.setColor(QPalette::Base, Qt::transparent);
        fieldPalette.setColor(QPalette::Text, Palette::primary());
        // A note that takes no edits looks it.
        fieldPalette.setColor(QPalette::Disabled, QPalette::Text, Palette::secondary());
        fieldPalette.setColor(QPalette::PlaceholderText, Palette::tertiary());
        field->setPalette(fieldPalette);
        field->viewport()->setAutoFillBackground(false);
    }
}
