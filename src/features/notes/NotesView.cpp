#include "features/notes/NotesView.h"

#include "app/kit/Appearance.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/NoSelectionView.h"
#include "app/shell/clipboard/FieldCopy.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "features/notes/NoteEditorView.h"
#include "features/notes/NoteRowDelegate.h"
#include "vault/crypto/SealedText.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextEdit>
#include <QUrl>

namespace {

constexpr int indicatorInset = 12;

// A file name from a note's title: the characters a path cannot hold become dashes.
QString textFileName(const QString& title)
{
    QString name = title.trimmed();
    name.replace(u'/', u'-');
    name.replace(QChar(0), u'-');
    if (name.isEmpty() || name == u"." || name == u"..")
        name = NotesView::tr("Note");
    return name + QStringLiteral(".txt");
}

// The local files of a drag from outside; none for a row of the list itself.
QStringList droppedFiles(const QMimeData& data)
{
    QStringList files;
    if (data.hasFormat(NoteListModel::rowMimeType))
        return files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

} // namespace

NotesView::NotesView(const ScreenEnvironment& environment, const SidebarSelection& selection, ScanRecognizer recognizer,
                     QWidget* parent)
    : StoreListScreen(environment, selection, parent, recognizer)
    , m_recognizer(std::move(recognizer))
{
    setObjectName(QStringLiteral("NotesView"));

    m_scanMenu = new QMenu(this);
    m_scanMenu->setObjectName(QStringLiteral("scanMenu"));
    // The camera of a nearby phone has no counterpart here: the menu points to pasting and dropping.
    QAction* pasteHeading = m_scanMenu->addAction(tr("Paste or Drop"));
    QFont heading = pasteHeading->font();
    heading.setBold(true);
    pasteHeading->setFont(heading);
    pasteHeading->setEnabled(false);
    m_scanMenu->addAction(tr("Paste an image or drop a file into a note to add its text."))->setEnabled(false);
    m_scanMenu->addSeparator();
    QAction* importEntry = m_scanMenu->addAction(tr("Import Images or PDF…"));
    importEntry->setObjectName(QStringLiteral("importScans"));
    connect(importEntry, &QAction::triggered, this, [this] { m_viewModel.setImporterPresented(true); });
    m_scanAction = new QAction(tr("Scan"), this);
    m_scanAction->setToolTip(tr("Make a note from a scan"));
    m_scanAction->setMenu(m_scanMenu);

    m_shareMenu = new QMenu(this);
    m_shareMenu->setObjectName(QStringLiteral("shareMenu"));
    QAction* copyEntry = m_shareMenu->addAction(tr("Copy Text"));
    connect(copyEntry, &QAction::triggered, this, [this] { copyText(selectedItem()); });
    QAction* saveEntry = m_shareMenu->addAction(tr("Save as Text…"));
    connect(saveEntry, &QAction::triggered, this, &NotesView::chooseTextFile);
    m_shareAction = new QAction(tr("Share"), this);
    m_shareAction->setToolTip(tr("Share this note's text"));
    m_shareAction->setMenu(m_shareMenu);

    m_newAction = new QAction(tr("New Note"), this);
    m_newAction->setToolTip(
        tr("New Note (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText)));
    connect(m_newAction, &QAction::triggered, this, &NotesView::newNote);

    buildList({ new NoteRowDelegate,
                { tr("No Notes"), QStringLiteral("note.text"),
                  tr("Write a note, or drop a scan here to read its text into one."), tr("New Note") },
                QStringLiteral("noteContextMenu"),
                { m_scanAction, m_shareAction, m_newAction },
                { m_shareAction } },
              { tr("Notes"), QStringLiteral("noteSearch"), tr("Search notes"), tr("No Note Selected"),
                QStringLiteral("note.text") });
    list()->setObjectName(QStringLiteral("noteList"));
    list()->setDragEnabled(true);
    list()->setAcceptDrops(true);
    list()->setDropIndicatorShown(true);
    list()->setDragDropMode(QAbstractItemView::DragDrop);
    list()->setDefaultDropAction(Qt::MoveAction);
    list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Files dropped on the list become a note of their text. Taken at once: the files are read and
    // recognised afterwards, and what cannot be read is left out without a word.
    column()->setDropTarget([](const QMimeData& data) { return !droppedFiles(data).isEmpty(); },
                            [this](const QMimeData& data) {
                                importURLs(droppedFiles(data));
                                return true;
                            });
    connect(m_listModel, &NoteListModel::reorderRequested, this, &NotesView::reorder);

    // Over the whole screen, below its top edge, while scans are read.
    m_indicator = new GlassSurface(12, this);
    m_indicator->setObjectName(QStringLiteral("recognitionIndicator"));
    auto* indicatorLayout = new QHBoxLayout(m_indicator);
    indicatorLayout->setContentsMargins(indicatorInset, indicatorInset, indicatorInset, indicatorInset);
    indicatorLayout->setSpacing(8);
    auto* busy = new QProgressBar(m_indicator);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(48, 6);
    auto* reading = new QLabel(tr("Reading text from the scan…"), m_indicator);
    reading->setFont(systemFont(13));
    indicatorLayout->addWidget(busy, 0, Qt::AlignVCenter);
    indicatorLayout->addWidget(reading, 0, Qt::AlignVCenter);
    m_indicator->hide();

    connect(&m_viewModel, &NotesViewModel::focusedNewNoteIDChanged, this, [this] {
        // The model marks a new note after selecting it: its editor is there already.
        const std::optional<QUuid>& focused = m_viewModel.focusedNewNoteID();
        if (m_editor && focused && m_editor->note()->id == *focused)
            m_editor->titleField()->setFocus(Qt::OtherFocusReason);
    });
    connect(&m_viewModel, &NotesViewModel::importerPresentedChanged, this, &NotesView::presentImporter);
    connect(&m_viewModel, &NotesViewModel::recognizingChanged, this, [this] {
        m_indicator->setVisible(m_viewModel.isRecognizing());
        if (m_viewModel.isRecognizing()) {
            placeIndicator();
            m_indicator->raise();
        }
    });
    connect(&Appearance::shared(), &Appearance::changed, this, &NotesView::applyColours);
    applyColours();
    reload();
}

NotesView::~NotesView() = default;

SectionScreen NotesView::make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
{
    auto* view = new NotesView(environment, selection, ScanRecognizer::standard(), parent);
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

QWidget* NotesView::recognitionIndicator() const
{
    return m_indicator;
}

QString NotesView::countText(int count)
{
    return count == 1 ? tr("1 note") : tr("%n notes", nullptr, count);
}

void NotesView::selectionChanged()
{
    const std::optional<QUuid> previous = m_shownSelection;
    m_shownSelection = m_viewModel.selectedID();
    // The note left is saved before it is looked at as a draft: what was typed into it counts.
    if (m_editor && m_editor->note()->id != m_shownSelection)
        retireEditor();
    if (previous != m_shownSelection)
        m_viewModel.discardEmptyDraft(previous, m_items, m_context);
    // A note just made is not among those fetched yet.
    if (isFetchPending() && m_shownSelection && !selectedItem()) {
        reload();
        return;
    }
    StoreListScreen::selectionChanged();
}

void NotesView::updateDetail()
{
    const std::shared_ptr<Note> note = selectedItem();
    if (m_editor && (!note || m_editor->note()->id != note->id))
        retireEditor();
    if (!note) {
        detailStack()->setCurrentWidget(noSelectionView());
        return;
    }
    if (m_editor) {
        m_editor->refresh();
        return;
    }
    QPointer<NotesView> self(this);
    const bool focusTitle = m_viewModel.focusedNewNoteID() == note->id;
    m_editor = new NoteEditorView(
        note, m_context, m_recognizer, focusTitle,
        [self, note] {
            if (self)
                self->m_viewModel.restore(note, self->m_context);
        },
        [self, note] {
            if (self)
                self->m_viewModel.deletePermanently(note, self->m_context);
        });
    detailStack()->addWidget(m_editor);
    detailStack()->setCurrentWidget(m_editor);
}

void NotesView::retireEditor()
{
    NoteEditorView* editor = m_editor;
    m_editor = nullptr;
    editor->saveOnDisappear();
    detailStack()->removeWidget(editor);
    editor->hide();
    // Later: the editor's own banner may have asked for what took it away.
    editor->deleteLater();
    if (detailStack()->currentWidget() != noSelectionView())
        detailStack()->setCurrentWidget(noSelectionView());
}

void NotesView::addRowEntries(QMenu* menu, const std::shared_ptr<Note>& note)
{
    addSendToPhone(menu, note, LinkItemSelection::Kind::note, m_viewModel.title(*note), true);
}

void NotesView::addVaultActions(VaultActions& actions, const std::shared_ptr<Note>&)
{
    QPointer<NotesView> self(this);
    actions.importFiles = [self] {
        if (self)
            self->m_viewModel.setImporterPresented(true);
    };
}

void NotesView::newNote()
{
    const std::optional<QString> group = selection().kind() == SidebarSelection::Kind::group
        ? std::optional<QString>(selection().groupID())
        : std::nullopt;
    m_viewModel.createNote(QString(), QString(), group, m_context);
}

void NotesView::importURLs(const QStringList& paths)
{
    const std::optional<QString> group = selection().kind() == SidebarSelection::Kind::group
        ? std::optional<QString>(selection().groupID())
        : std::nullopt;
    m_viewModel.importFiles(paths, group, m_context);
}

QString NotesView::shareText(const Note& note)
{
    QString title = note.decryptedInfo();
    QString body = SealedText::open(note.encryptedNote).value_or(QString());
    QStringList parts;
    for (const QString* part : { &title, &body }) {
        if (!part->isEmpty())
            parts.append(*part);
    }
    QString text = parts.join(QStringLiteral("\n\n"));
    secureWipe(title);
    secureWipe(body);
    for (QString& part : parts)
        secureWipe(part);
    return text;
}

void NotesView::copyText(const std::shared_ptr<Note>& note)
{
    if (!note || note->deletedAt)
        return;
    QString text = shareText(*note);
    FieldCopy::copy(m_services, text, m_viewModel.title(*note), FieldCopy::Field::text);
    secureWipe(text);
}

void NotesView::chooseTextFile()
{
    const std::shared_ptr<Note> note = selectedItem();
    if (!note || note->deletedAt)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    auto* dialog
        = new QFileDialog(this, tr("Save as Text"), QDir(folder).filePath(textFileName(m_viewModel.title(*note))),
                          tr("Text files (*.txt)"));
    dialog->setObjectName(QStringLiteral("saveTextDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<NotesView> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, note](const QString& path) {
        if (self)
            self->saveText(note, path);
    });
    dialog->open();
}

bool NotesView::saveText(const std::shared_ptr<Note>& note, const QString& path)
{
    QString text = shareText(*note);
    QByteArray bytes = text.toUtf8();
    secureWipe(text);
    bool written = true;
    try {
        AtomicFile::write(path, bytes);
    } catch (const std::exception& error) {
        // Told, not passed over: the user would take a file that is not there for one that is.
        m_viewModel.setErrorMessage(Error::describe(error, "NotesView"));
        written = false;
    }
    secureWipe(bytes);
    return written;
}

void NotesView::presentImporter()
{
    if (!m_viewModel.isImporterPresented() || m_importer)
        return;
    auto* dialog = new QFileDialog(this, tr("Import Images or PDF"), QDir::homePath(),
                                   tr("Images and PDF files (%1)")
                                       .arg(QStringLiteral("*.jpg *.jpeg *.png *.heic *.heif *.tif *.tiff *.gif "
                                                           "*.bmp *.webp *.pdf")));
    dialog->setObjectName(QStringLiteral("scanImporter"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filesSelected, this, &NotesView::importURLs);
    connect(dialog, &QFileDialog::finished, this, [this] { m_viewModel.setImporterPresented(false); });
    m_importer = dialog;
    dialog->open();
}

void NotesView::hideEvent(QHideEvent* event)
{
    StoreListScreen::hideEvent(event);
    if (event->spontaneous())
        return;
    // Another section was chosen or the vault locked: the note shown is saved, and a draft left
    // empty goes. Once locked its texts no longer open, and it stays.
    if (m_editor)
        m_editor->saveOnDisappear();
    m_viewModel.discardEmptyDraft(m_viewModel.selectedID(), m_items, m_context);
}

void NotesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeIndicator();
}

void NotesView::placeIndicator()
{
    const QSize size = m_indicator->sizeHint();
    const QMargins shadow = GlassSurface::shadowMargins();
    m_indicator->setGeometry((width() - size.width()) / 2, indicatorInset - shadow.top(), size.width(), size.height());
}

void NotesView::applyColours()
{
    const QColor text = Palette::primary();
    m_scanAction->setIcon(Symbols::icon(QStringLiteral("doc.text.viewfinder"), 13, text));
    m_shareAction->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.up"), 13, text));
    m_newAction->setIcon(Symbols::icon(QStringLiteral("square.and.pencil"), 13, text));
    for (QAction* entry : m_scanMenu->actions()) {
        if (entry->objectName() == u"importScans")
            entry->setIcon(Symbols::icon(QStringLiteral("doc.viewfinder"), 13, text));
    }
    const QList<QAction*> shareEntries = m_shareMenu->actions();
    shareEntries.at(0)->setIcon(Symbols::icon(QStringLiteral("doc.on.doc"), 13, text));
    shareEntries.at(1)->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.down"), 13, text));
}
