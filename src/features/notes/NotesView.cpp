#include "features/notes/NotesView.h"

#include "app/kit/Appearance.h"
#include "app/kit/GlassSurface.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/ErrorAlert.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/ScreenToolbar.h"
#include "app/layout/VaultSplitLayout.h"
#include "app/shell/clipboard/FieldCopy.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "features/notes/NoteEditorView.h"
#include "features/notes/NotesList.h"
#include "vault/crypto/SealedText.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/store/ModelContext.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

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

} // namespace

NotesView::NotesView(const ScreenEnvironment& environment, const SidebarSelection& selection, ScanRecognizer recognizer,
                     QWidget* parent)
    : QWidget(parent)
    , m_services(environment.services)
    , m_context(environment.context)
    , m_toolBar(environment.toolBar)
    , m_selection(selection)
    , m_recognizer(recognizer)
    , m_viewModel(std::move(recognizer))
{
    setObjectName(QStringLiteral("NotesView"));

    auto* listColumn = new QWidget;
    auto* listLayout = new QVBoxLayout(listColumn);
    listLayout->setContentsMargins(0, 12, 0, 0);
    listLayout->setSpacing(0);
    m_title = new QLabel(listColumn);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(systemFont(17, QFont::Bold));
    m_title->setContentsMargins(12, 0, 12, 0);
    m_subtitle = new QLabel(listColumn);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setFont(systemFont(11));
    m_subtitle->setContentsMargins(12, 2, 12, 8);
    listLayout->addWidget(m_title);
    listLayout->addWidget(m_subtitle);
    m_list = new NotesList(m_viewModel, m_context, listColumn);
    listLayout->addWidget(m_list, 1);

    m_detailStack = new QStackedWidget;
    m_noSelection = new NoSelectionView(tr("No Note Selected"), QStringLiteral("note.text"));
    m_detailStack->addWidget(m_noSelection);

    auto* split = new VaultSplitLayout(listColumn, m_detailStack, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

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

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("noteSearch"));
    m_search->setPlaceholderText(tr("Search notes"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    connect(m_search, &QLineEdit::textChanged, &m_viewModel, &NotesViewModel::setSearchText);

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
    connect(copyEntry, &QAction::triggered, this, [this] { copyText(selectedNote()); });
    QAction* saveEntry = m_shareMenu->addAction(tr("Save as Text…"));
    connect(saveEntry, &QAction::triggered, this, &NotesView::chooseTextFile);
    m_shareAction = new QAction(tr("Share"), this);
    m_shareAction->setToolTip(tr("Share this note's text"));
    m_shareAction->setMenu(m_shareMenu);

    m_newAction = new QAction(tr("New Note"), this);
    m_newAction->setToolTip(
        tr("New Note (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText)));
    connect(m_newAction, &QAction::triggered, this, &NotesView::newNote);

    connect(m_list, &NotesList::newNoteRequested, this, &NotesView::newNote);
    connect(m_list, &NotesList::filesDropped, this, &NotesView::importURLs);
    connect(m_list, &NotesList::emptyTrashRequested, this, &NotesView::emptyTrash);

    connect(&m_viewModel, &NotesViewModel::searchTextChanged, this, [this] { m_reload.schedule(false); });
    connect(&m_viewModel, &NotesViewModel::collapsedSectionsChanged, this, [this] { m_reload.schedule(false); });
    connect(&m_viewModel, &NotesViewModel::selectedIDChanged, this, &NotesView::selectionChanged);
    connect(&m_viewModel, &NotesViewModel::focusedNewNoteIDChanged, this, [this] {
        // The model marks a new note after selecting it: its editor is there already.
        const std::optional<QUuid>& focused = m_viewModel.focusedNewNoteID();
        if (m_editor && focused && m_editor->note()->id == *focused)
            m_editor->titleField()->setFocus(Qt::OtherFocusReason);
    });
    connect(&m_viewModel, &NotesViewModel::errorMessageChanged, this, &NotesView::showAlert);
    connect(&m_viewModel, &NotesViewModel::importerPresentedChanged, this, &NotesView::presentImporter);
    connect(&m_viewModel, &NotesViewModel::recognizingChanged, this, [this] {
        m_indicator->setVisible(m_viewModel.isRecognizing());
        if (m_viewModel.isRecognizing()) {
            placeIndicator();
            m_indicator->raise();
        }
    });
    connect(&m_context, &ModelContext::didSave, this, [this] { m_reload.schedule(true); });
    connect(&m_context, &ModelContext::didRollback, this, [this] { m_reload.schedule(true); });
    connect(&Appearance::shared(), &Appearance::changed, this, &NotesView::applyColours);
    applyColours();
    reload();
}

NotesView::~NotesView()
{
    FocusedVaultActions::shared().withdraw(this);
    delete m_search;
}

SectionScreen NotesView::make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
{
    auto* view = new NotesView(environment, selection, ScanRecognizer::standard(), parent);
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

void NotesView::setSelection(const SidebarSelection& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    reload();
}

QWidget* NotesView::detail() const
{
    return m_detailStack->currentWidget();
}

QWidget* NotesView::recognitionIndicator() const
{
    return m_indicator;
}

QList<QAction*> NotesView::toolbarActions() const
{
    QList<QAction*> shown;
    for (QAction* action : { m_scanAction, m_shareAction, m_newAction }) {
        if (action->isVisible())
            shown.append(action);
    }
    return shown;
}

void NotesView::reload()
{
    m_reload.fetched();
    try {
        m_notes = m_context.fetch<Note>();
        m_groups = m_context.fetch<NoteGroup>();
    } catch (const std::exception& error) {
        m_notes.clear();
        m_groups.clear();
        m_viewModel.setErrorMessage(Error::describe(error, "NotesView"));
    }
    rebuildList();
}

void NotesView::rebuildList()
{
    m_reload.rebuilt();
    std::vector<NotesViewModel::Section> sections = m_viewModel.sections(m_notes, m_groups, m_selection);
    int count = 0;
    for (const auto& section : sections)
        count += static_cast<int>(section.items.size());
    m_title->setText(m_selection.kind() == SidebarSelection::Kind::trash ? tr("Recently Deleted") : tr("Notes"));
    m_subtitle->setText(count == 1 ? tr("1 note") : tr("%n notes", nullptr, count));
    m_list->setContent(std::move(sections), m_selection, m_notes, m_groups);
    updateDetail();
    updateActions();
}

std::shared_ptr<Note> NotesView::selectedNote() const
{
    if (!m_viewModel.selectedID())
        return nullptr;
    for (const auto& note : m_notes) {
        if (note->id == *m_viewModel.selectedID())
            return note;
    }
    return nullptr;
}

void NotesView::selectionChanged()
{
    const std::optional<QUuid> previous = m_shownSelection;
    m_shownSelection = m_viewModel.selectedID();
    // The note left is saved before it is looked at as a draft: what was typed into it counts.
    if (m_editor && m_editor->note()->id != m_shownSelection)
        retireEditor();
    if (previous != m_shownSelection)
        m_viewModel.discardEmptyDraft(previous, m_notes, m_context);
    // A note just made is not among those fetched yet.
    if (m_reload.isFetchPending() && m_shownSelection && !selectedNote()) {
        reload();
        return;
    }
    m_list->syncSelection();
    updateDetail();
    updateActions();
}

void NotesView::updateDetail()
{
    const std::shared_ptr<Note> note = selectedNote();
    if (m_editor && (!note || m_editor->note()->id != note->id))
        retireEditor();
    if (!note) {
        m_detailStack->setCurrentWidget(m_noSelection);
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
    m_detailStack->addWidget(m_editor);
    m_detailStack->setCurrentWidget(m_editor);
}

void NotesView::retireEditor()
{
    NoteEditorView* editor = m_editor;
    m_editor = nullptr;
    editor->saveOnDisappear();
    m_detailStack->removeWidget(editor);
    editor->hide();
    // Later: the editor's own banner may have asked for what took it away.
    editor->deleteLater();
    if (m_detailStack->currentWidget() != m_noSelection)
        m_detailStack->setCurrentWidget(m_noSelection);
}

void NotesView::updateActions()
{
    const auto note = selectedNote();
    m_shareAction->setVisible(note && !note->deletedAt);
    if (isVisible())
        FocusedVaultActions::shared().publish(this, vaultActions(note));
}

VaultActions NotesView::vaultActions(const std::shared_ptr<Note>& note)
{
    VaultActions actions;
    QPointer<NotesView> self(this);
    actions.newItem = [self] {
        if (self)
            self->newNote();
    };
    actions.importFiles = [self] {
        if (self)
            self->m_viewModel.setImporterPresented(true);
    };
    if (note && !note->deletedAt) {
        actions.moveToTrash = [self, note] {
            if (self)
                self->m_viewModel.moveToTrash(note, self->m_context);
        };
    }
    return actions;
}

void NotesView::newNote()
{
    const std::optional<QString> group = m_selection.kind() == SidebarSelection::Kind::group
        ? std::optional<QString>(m_selection.groupID())
        : std::nullopt;
    m_viewModel.createNote(QString(), QString(), group, m_context);
}

void NotesView::importURLs(const QStringList& paths)
{
    const std::optional<QString> group = m_selection.kind() == SidebarSelection::Kind::group
        ? std::optional<QString>(m_selection.groupID())
        : std::nullopt;
    m_viewModel.importFiles(paths, group, m_context);
}

void NotesView::emptyTrash()
{
    m_viewModel.setSelectedID(std::nullopt);
    m_viewModel.emptyTrash(m_notes, m_context);
    try {
        m_context.save();
    } catch (const std::exception& error) {
        m_context.rollback();
        m_viewModel.setErrorMessage(Error::describe(error, "NotesView"));
    }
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
    FieldCopy::copy(m_services, text, m_viewModel.title(*note), tr("Text"));
    secureWipe(text);
}

void NotesView::chooseTextFile()
{
    const std::shared_ptr<Note> note = selectedNote();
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

void NotesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_screenToolbar)
        m_screenToolbar = std::make_unique<ScreenToolbar>(
            m_toolBar, QList<QAction*> { m_scanAction, m_shareAction, m_newAction }, m_search);
    m_screenToolbar->show();
    updateActions();
}

void NotesView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_screenToolbar)
        m_screenToolbar->hide();
    FocusedVaultActions::shared().withdraw(this);
    if (event->spontaneous())
        return;
    // Another section was chosen or the vault locked: the note shown is saved, and a draft left
    // empty goes. Once locked its texts no longer open, and it stays.
    if (m_editor)
        m_editor->saveOnDisappear();
    m_viewModel.discardEmptyDraft(m_viewModel.selectedID(), m_notes, m_context);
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

void NotesView::showAlert()
{
    if (!m_viewModel.errorMessage() || m_alert)
        return;
    m_alert
        = ErrorAlert::open(this, *m_viewModel.errorMessage(), [this] { m_viewModel.setErrorMessage(std::nullopt); });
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
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, Palette::primary());
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_subtitle->setPalette(palette);
}
