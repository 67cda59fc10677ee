/*
 * Joins the audio list, the detail pane, the toolbar actions and the dialogs to one
 * AudioViewModel. Changes in the library or the recording state schedule a reload; rebuild takes
 * the sections from the model, keeps them in m_sections, fills the rows and ends in
 * selectionChanged, which brings the marked row, the pane and the actions into line. Commands run
 * the other way, from buttons, menus and keys into the model. The importer, the exporter and the
 * edit sheet open when the model's signals report a new state, not directly from the click.
 */
#include "features/audio/AudioView.h"

#include "app/editing/PasteLimit.h"
#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/layout/ListColumn.h"
#include "app/layout/NoSelectionView.h"
#include "app/layout/ScreenToolbar.h"
#include "app/layout/text/MenuText.h"
#include "app/shell/AppServices.h"
#include "app/shell/link/SendToPhoneMenu.h"
#include "common/AtomicFile.h"
#include "common/Error.h"
#include "features/audio/AudioDetailView.h"
#include "features/audio/AudioEditSheet.h"
#include "features/audio/AudioListModel.h"
#include "features/audio/AudioRowDelegate.h"
#include "features/audio/RecordingCard.h"
#include "platform/settings/Settings.h"
#include "vault/files/AudioLibrary.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <vector>

namespace audio_view {

// The local files of a drag from outside; none for a row of the list itself.
QStringList droppedFiles(const QMimeData& data)
{
    // URLs that are not local, such as a link dragged from a browser, are left out, so an empty
    // result means there is nothing to import and the drop is refused.
    QStringList files;
    if (data.hasFormat(AudioListModel::rowMimeType))
        return files;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

// A copy, so the edit sheet's list stays as it was handed over until groupsChanged brings a new
// one.
std::vector<AudioGroup> groupsOf(const AudioLibrary& library)
{
    return { library.groups().begin(), library.groups().end() };
}

// In the platform's own notation: Ctrl+E reads "Ctrl+E" on Windows and "⌘E" on macOS.
QString shortcutText(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

} // namespace audio_view

using namespace audio_view;

// Built in order of need: the actions and the list exist before buildFrame takes them, m_detail
// exists before a connection can reach updateDetail, and reload comes last because rebuild touches
// them all.
AudioView::AudioView(const ScreenEnvironment& environment, const SidebarSelection& selection,
                     std::unique_ptr<AudioViewModel> viewModel, QWidget* parent)
    : ListScreen(environment.toolBar, selection, parent)
    , m_app(environment.app)
    , m_services(environment.services)
    , m_viewModel(std::move(viewModel))
{
    setObjectName(QStringLiteral("AudioView"));
    AudioViewModel& model = *m_viewModel;

    m_renameAction = new QAction(tr("Rename"), this);
    m_renameAction->setObjectName(QStringLiteral("renameAudio"));
    m_renameAction->setToolTip(tr("Rename (%1)").arg(shortcutText(QKeySequence(Qt::CTRL | Qt::Key_E))));
    // Selection and "Recently Deleted" are tested at the moment of the trigger as well, since
    // updateActions merely hides the action. Setting the item is enough: editingItemChanged then
    // opens the sheet.
    connect(m_renameAction, &QAction::triggered, this, [this] {
        if (const auto item = selectedItem(); item && !isTrash())
            m_viewModel->setEditingItem(item);
    });
    m_exportAction = new QAction(tr("Export"), this);
    m_exportAction->setObjectName(QStringLiteral("exportAudio"));
    m_exportAction->setToolTip(tr("Export the recording"));
    connect(m_exportAction, &QAction::triggered, this, [this] {
        if (const auto item = selectedItem(); item && !isTrash())
            m_viewModel->prepareExport(*item);
    });
    m_importAction = new QAction(tr("Import Audio"), this);
    m_importAction->setObjectName(QStringLiteral("importAudio"));
    m_importAction->setToolTip(tr("Import audio files"));
    connect(m_importAction, &QAction::triggered, this, [this] { m_viewModel->setImporterPresented(true); });

    m_recordMenu = new QMenu(this);
    m_recordMenu->setObjectName(QStringLiteral("recordMenu"));
    // Refilled at each opening, so the recorder is asked for its microphones anew and the check
    // mark follows the current choice.
    connect(m_recordMenu, &QMenu::aboutToShow, this, &AudioView::fillRecordMenu);
    m_recordAction = new QAction(this);
    m_recordAction->setObjectName(QStringLiteral("recordAudio"));
    m_recordAction->setMenu(m_recordMenu);
    m_recordAction->setProperty(ScreenToolbar::primaryActionProperty, true);
    connect(m_recordAction, &QAction::triggered, this, &AudioView::recordButtonPressed);
    fillRecordMenu();

    m_listModel = new AudioListModel(model);
    m_column = new ListColumn(m_listModel, new AudioRowDelegate,
                              { tr("No Recordings"), QStringLiteral("waveform"),
                                tr("Record a voice memo or drop audio files here."), tr("Record") },
                              [this] { m_viewModel->emptyTrash(); });
    QListView* rows = m_column->list();
    rows->setObjectName(QStringLiteral("audioList"));
    rows->setDragEnabled(true);
    rows->setAcceptDrops(true);
    rows->setDropIndicatorShown(true);
    rows->setDragDropMode(QAbstractItemView::DragDrop);
    rows->setDefaultDropAction(Qt::MoveAction);
    rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows have two heights (headers, items): laid out in batches, the rows in view come first.
    rows->setLayoutMode(QListView::Batched);
    rows->setBatchSize(2000);
    // Lets eventFilter see the Space key before the list view uses it for its own selection.
    rows->installEventFilter(this);
    connect(m_column, &ListColumn::actionRequested, this, &AudioView::startRecording);
    connect(m_column, &ListColumn::rowChosen, this, [this](int row) {
        if (const auto item = m_listModel->itemAt(row))
            m_viewModel->setSelectedID(item->id);
    });
    // An item row has no header section ID, so a click on it does nothing here; choosing it goes
    // through rowChosen.
    connect(rows, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const std::optional<QString> section = m_listModel->headerSectionID(index.row()))
            m_viewModel->toggleSection(*section);
    });
    m_column->setRowMenu([this](int row) -> QMenu* {
        const auto item = m_listModel->itemAt(row);
        return item ? rowMenu(*item, this) : nullptr;
    });
    connect(m_column, &ListColumn::deleteRequested, this, [this] {
        if (const auto item = selectedItem(); item && !isTrash())
            m_viewModel->moveToTrash(item->id);
    });
    // Files dropped on the list are imported, whatever comes of each; "Recently Deleted" takes none.
    m_column->setDropTarget([this](const QMimeData& data) { return !isTrash() && !droppedFiles(data).isEmpty(); },
                            [this](const QMimeData& data) { return importURLs(droppedFiles(data)); });
    connect(m_listModel, &AudioListModel::reorderRequested, this, &AudioView::reorder);

    // The recording card stands below the rows while a recording runs.
    m_listHost = new QWidget;
    auto* hostLayout = new QVBoxLayout(m_listHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(8);
    hostLayout->addWidget(m_column, 1);

    buildFrame(model, m_listHost, { m_renameAction, m_exportAction, m_importAction, m_recordAction },
               { tr("Audio"), QStringLiteral("audioSearch"), tr("Search audio"), tr("No Recording Selected"),
                 QStringLiteral("waveform") });
    m_detail = new AudioDetailView(model);
    detailStack()->addWidget(m_detail);

    AudioLibrary& library = model.library();
    // The signals have the same type, so pointers to them fit one initializer list; a signal with
    // other parameters would need a connection of its own.
    for (const auto changed :
         { &AudioLibrary::recordingsChanged, &AudioLibrary::othersChanged, &AudioLibrary::deletedRecordingsChanged,
           &AudioLibrary::deletedOthersChanged, &AudioLibrary::groupsChanged })
        connect(&library, changed, this, [this] { scheduleReload(false); });
    // The card and the sheet hold their own copies of the groups, which a reload of the list does
    // not reach.
    connect(&library, &AudioLibrary::groupsChanged, this, [this] {
        if (m_card)
            m_card->setGroups(groupsOf(m_viewModel->library()));
        if (m_editSheet)
            m_editSheet->setGroups(groupsOf(m_viewModel->library()));
    });
    connect(&model, &AudioViewModel::recordingStateChanged, this, [this] {
        // A recording takes the player; once it is over, the item still shown gets it back.
        if (!m_viewModel->isRecording() && !m_viewModel->isStarting() && m_detail->item()
            && m_viewModel->playback().loadedID() != m_detail->item()->id) {
            // The pane must be emptied first: setItem loads when it gets another item than the one
            // shown, so giving it the same item again would leave the player without it. After
            // nullopt, updateDetail passes the selected item as a new one and it is loaded.
            m_detail->setItem(std::nullopt, false);
            updateDetail();
        }
        updateRecordingCard();
        updateRecordButton();
        // The empty state gives way to the card, and comes back after it.
        scheduleReload(false);
        updateActions();
    });
    connect(&model, &AudioViewModel::recordingTimeChanged, this, [this] {
        if (m_card)
            m_card->setElapsedText(AudioViewModel::formatDuration(m_viewModel->recordingTime()));
    });
    connect(&model, &AudioViewModel::levelsChanged, this, [this] {
        if (m_card)
            m_card->setLevels(m_viewModel->levels());
    });
    // Titles travel both ways: typing in the card sets the model's title, which comes back here.
    // The comparison ends that round trip, so the field is not set again while the user types in
    // it.
    connect(&model, &AudioViewModel::recordingTitleChanged, this, [this] {
        if (m_card && m_card->title() != m_viewModel->recordingTitle())
            m_card->setTitle(m_viewModel->recordingTitle());
    });
    connect(&model, &AudioViewModel::recordingGroupIDChanged, this, [this] {
        if (m_card)
            m_card->setGroupID(m_viewModel->recordingGroupID());
    });
    connect(&model, &AudioViewModel::isImporterPresentedChanged, this, &AudioView::presentImporter);
    connect(&model, &AudioViewModel::exportChanged, this, &AudioView::presentExporter);
    connect(&model, &AudioViewModel::editingItemChanged, this, &AudioView::presentEditSheet);
    // Before the key goes: the player stops where it was heard, and no recording outlives the lock.
    connect(&VaultEvents::shared(), &VaultEvents::vaultWillLock, this, &AudioView::leave);
    connect(&Appearance::shared(), &Appearance::changed, this, &AudioView::applyColours);
    applyColours();
    updateRecordButton();
    reload();
}

AudioView::~AudioView()
{
    // Has to run in the destructor's body: m_viewModel, which it uses to stop the player and
    // cancel a recording, is destroyed with the other members after it.
    leave();
    // The sheets and dialogs are children of the screen and go with it; none may reach the model
    // once it is gone.
    delete m_editSheet;
    delete m_importer;
    delete m_exporter;
}

// The returned function keeps a plain pointer to the view, so it must not be called once the view
// has been destroyed.
SectionScreen AudioView::make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent)
{
    auto* view
        = new AudioView(environment, selection,
                        std::make_unique<AudioViewModel>(environment.services.audio(), Settings::standard()), parent);
    return { view, [view](const SidebarSelection& next) { view->setSelection(next); } };
}

QListView* AudioView::list() const
{
    return m_column->list();
}

// Searches m_sections as last rebuilt, so an ID that is still selected but no longer listed gives
// nullopt. The result is a copy and stays valid when a rebuild replaces the sections.
std::optional<AudioItem> AudioView::selectedItem() const
{
    const std::optional<QString>& id = m_viewModel->selectedID();
    if (!id)
        return std::nullopt;
    for (const AudioViewModel::Section& section : m_sections) {
        for (const AudioItem& item : section.items) {
            if (item.id == *id)
                return item;
        }
    }
    return std::nullopt;
}

QList<AudioItem> AudioView::listedItems() const
{
    QList<AudioItem> items;
    for (const AudioViewModel::Section& section : m_sections)
        items.append(section.items);
    return items;
}

QString AudioView::subtitleText(qsizetype count, double seconds)
{
    // The cast drops the fraction: two recordings of 150 seconds together read "2 recordings · 2
    // min", and less than a minute in total reads 0 min.
    const qint64 minutes = static_cast<qint64>(seconds / 60.0);
    return count == 1 ? tr("1 recording · %1 min").arg(minutes) : tr("%1 recordings · %2 min").arg(count).arg(minutes);
}

// New recordings and imports go into the group open in the sidebar; with another kind of selection
// they get no group.
std::optional<QString> AudioView::selectedGroupID() const
{
    if (selection().kind() == SidebarSelection::Kind::group)
        return selection().groupID();
    return std::nullopt;
}

void AudioView::rebuild()
{
    // Taken once and used for the totals, the rows and later look-ups, so these agree with each
    // other until the next rebuild.
    m_sections = m_viewModel->sections(selection());
    qsizetype count = 0;
    double seconds = 0;
    for (const AudioViewModel::Section& section : std::as_const(m_sections)) {
        count += section.items.size();
        for (const AudioItem& item : section.items)
            seconds += item.duration;
    }
    // While a search is on, the list may lack some items, and a new order of the remaining ones
    // would not say where the others belong.
    m_listModel->setReorderable(!isTrash() && m_viewModel->searchText().isEmpty());
    m_listModel->setSections(m_sections);
    showTitles(subtitleText(count, seconds));
    m_column->showListed(static_cast<int>(count), isTrash(), m_viewModel->searchText(), m_viewModel->isRecording());
    // Last, because rowOf needs the new rows and selectedItem the new m_sections. The model's
    // reset has also cleared the list view's selection, which is set again here.
    selectionChanged();
}

void AudioView::selectionChanged()
{
    const std::optional<QString>& id = m_viewModel->selectedID();
    // -1 stands for no row, which takes the mark off when nothing is selected.
    m_column->showSelectedRow(id ? m_listModel->rowOf(*id) : -1);
    updateDetail();
    updateActions();
}

void AudioView::updateDetail()
{
    const std::optional<AudioItem> item = selectedItem();
    if (!item) {
        // Emptied, not just covered by the other page: the handler of recordingStateChanged goes
        // by m_detail->item() to decide whether the player must be loaded again.
        m_detail->setItem(std::nullopt, false);
        detailStack()->setCurrentWidget(noSelectionView());
        return;
    }
    // The same item again only shows its changed fields: its player goes on.
    m_detail->setItem(item, isTrash());
    detailStack()->setCurrentWidget(m_detail);
}

void AudioView::updateActions()
{
    // The toolbar's button for it exists once the screen has been shown.
    updateRecordButton();
    const bool live = selectedItem().has_value() && !isTrash();
    m_renameAction->setVisible(live);
    m_exportAction->setVisible(live);
    m_recordAction->setEnabled(!isTrash());
    // A hidden screen can still reload when the library changes; without this test it would
    // replace the actions of the screen in front.
    if (isVisible())
        FocusedVaultActions::shared().publish(this, vaultActions());
}

// Builds the commands for the present state and leaves unset those that don't apply. The set is a
// snapshot, so each change of selection or recording state has to publish a new one, which
// updateActions does.
VaultActions AudioView::vaultActions()
{
    VaultActions actions;
    QPointer<AudioView> self(this);
    // Wraps a step in a test of the QPointer: whoever holds a published action may still call it
    // after the screen is gone, and the call then does nothing.
    const auto run = [self](auto step) {
        return [self, step] {
            if (self)
                step(*self);
        };
    };
    const std::optional<AudioItem> item = selectedItem();
    if (!isTrash())
        actions.newItem = run([](AudioView& view) { view.startRecording(); });
    actions.importFiles = run([](AudioView& view) { view.m_viewModel->setImporterPresented(true); });
    if (item && !isTrash()) {
        // An item in "Recently Deleted" is not edited: its changes would land nowhere.
        actions.edit = run([item](AudioView& view) { view.m_viewModel->setEditingItem(item); });
        // Captured by value, so the action works on the item that was selected when it was
        // published, even if the selection has moved since.
        const QString id = item->id;
        actions.moveToTrash = run([id](AudioView& view) { view.m_viewModel->moveToTrash(id); });
        actions.togglePlayback = run([](AudioView& view) { view.m_viewModel->playback().togglePlayback(); });
        // The same 15 seconds as AudioDetailView::skipSeconds; the two have to be changed
        // together, or the command and the pane's constant disagree.
        actions.skipBackward = run([](AudioView& view) { view.m_viewModel->playback().skip(-15); });
        actions.skipForward = run([](AudioView& view) { view.m_viewModel->playback().skip(15); });
    }
    if (m_viewModel->isRecording())
        actions.toggleRecordingPause = run([](AudioView& view) { view.m_viewModel->toggleRecordingPause(); });
    return actions;
}

// Works on the item of the row it is opened for, which need not be the selected one. The entries
// hold a copy of the item or its ID, so a reload while the menu is open does not change what they
// act on.
QMenu* AudioView::rowMenu(const AudioItem& item, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("audioContextMenu"));
    QPointer<AudioView> self(this);
    const QString id = item.id;
    if (isTrash()) {
        menu->addAction(tr("Restore"), this, [self, id] {
            if (self)
                self->m_viewModel->restore(id);
        });
        // At once: only the header's "Empty" asks first.
        menu->addAction(tr("Delete Permanently"), this, [self, item] {
            if (self)
                self->m_viewModel->deletePermanently(item);
        });
        return menu;
    }
    SendToPhoneMenu::addEntry(
        menu,
        { m_app,
          m_services,
          { LinkDragItem { LinkItemSelection::Kind::audio, item.title, m_viewModel->groupName(item), std::nullopt },
            LinkItemSelection(LinkItemSelection::Kind::audio, QStringList { id }) },
          std::nullopt,
          std::nullopt });
    menu->addAction(tr("Rename…"), this, [self, item] {
        if (self)
            self->m_viewModel->setEditingItem(item);
    });
    menu->addAction(tr("Export…"), this, [self, item] {
        if (self)
            self->m_viewModel->prepareExport(item);
    });
    QMenu* groups = menu->addMenu(tr("Move to Group"));
    groups->setObjectName(QStringLiteral("moveToGroupMenu"));
    // Moving to "Other" means having no group, given as nullopt just as the edit sheet reports it.
    groups->addAction(tr("Other"), this, [self, id] {
        if (self)
            self->m_viewModel->moveItem(id, std::nullopt);
    });
    for (const AudioGroup& group : m_viewModel->library().groups()) {
        // A name as the user typed it, cut to a menu's width.
        QAction* entry = groups->addAction(MenuText::entry(group.name, groups->font()));
        // The group's ID is copied into the lambda: group refers to an element of the library's
        // list, which may have changed by the time the entry is clicked.
        connect(entry, &QAction::triggered, this, [self, id, groupID = group.id] {
            if (self)
                self->m_viewModel->moveItem(id, groupID);
        });
    }
    menu->addSeparator();
    menu->addAction(tr("Move to Recently Deleted"), this, [self, id] {
        if (self)
            self->m_viewModel->moveToTrash(id);
    });
    return menu;
}

// The button of the empty list, the command for a new item and the toolbar's button all end here,
// so this one test keeps recording out of "Recently Deleted" for each of them.
void AudioView::startRecording()
{
    if (!isTrash())
        m_viewModel->startRecording(selectedGroupID());
}

// Tests the same isRecording() that updateRecordButton uses for the label, so "Stop" saves and
// "Record" starts. Discarding a recording is left to the card's cancel request.
void AudioView::recordButtonPressed()
{
    if (m_viewModel->isRecording())
        m_viewModel->saveRecording();
    else
        startRecording();
}

bool AudioView::importURLs(const QStringList& paths)
{
    if (isTrash() || paths.isEmpty())
        return false;
    m_viewModel->importFiles(paths, selectedGroupID());
    // Says that the paths were handed to the model, not that the files were imported. The drop
    // target returns it for the drop.
    return true;
}

void AudioView::reorder(const QList<AudioItem>& items)
{
    // The same condition that rebuild gives to setReorderable, tested again because the order
    // arrives by signal and would be stored by the model.
    if (isTrash() || !m_viewModel->searchText().isEmpty())
        return;
    m_viewModel->reorder(items);
}

bool AudioView::writeExport(const QString& path)
{
    const std::optional<AudioViewModel::ExportFile>& file = m_viewModel->exportFile();
    if (!file)
        return false;
    bool written = true;
    try {
        AtomicFile::write(path, file->data);
    } catch (const std::exception& error) {
        // Told, not passed over: the user would take a file that is not there for one that is.
        m_viewModel->setErrorMessage(Error::describe(error, "AudioView"));
        written = false;
    }
    // The export is cleared after a failed write too, so another try starts again with
    // prepareExport. It must come after the write, which still reads the data.
    m_viewModel->clearExport();
    return written;
}

bool AudioView::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type is tested before the cast to QKeyEvent. Space with a modifier, such as
    // Shift+Space, does not match and goes on to ListScreen.
    if (watched == m_column->list() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        if (m_viewModel->selectedID() && !m_viewModel->isRecording() && !isTrash()) {
            m_viewModel->playback().togglePlayback();
            return true;
        }
        // Not the list's either: ignored, the key goes on to the window.
        event->ignore();
        return true;
    }
    return ListScreen::eventFilter(watched, event);
}

// Brings the card into line with the model and can be called at any state change: it removes the
// card when no recording runs, creates it when one has begun, and otherwise just updates it.
void AudioView::updateRecordingCard()
{
    if (!m_viewModel->isRecording()) {
        if (m_card) {
            // Later: the card's own button may be what ended the recording.
            m_card->hide();
            m_card->deleteLater();
            // Cleared now and not at the later deletion, so signals arriving in between find no
            // card and a recording started at once gets a new one.
            m_card = nullptr;
        }
        return;
    }
    if (!m_card) {
        // A new card for each recording: its pulse starts afresh.
        m_card = new RecordingCard(m_listHost);
        m_card->setObjectName(QStringLiteral("recordingCard"));
        // The card starts from the model's present values, since the signals that carry them may
        // have been emitted before it existed.
        m_card->setGroups(groupsOf(m_viewModel->library()));
        m_card->setTitle(m_viewModel->recordingTitle());
        m_card->setGroupID(m_viewModel->recordingGroupID());
        m_card->setElapsedText(AudioViewModel::formatDuration(m_viewModel->recordingTime()));
        m_card->setLevels(m_viewModel->levels());
        connect(m_card, &RecordingCard::cancelRequested, this, [this] { m_viewModel->cancelRecording(); });
        connect(m_card, &RecordingCard::pauseToggleRequested, this, [this] { m_viewModel->toggleRecordingPause(); });
        connect(m_card, &RecordingCard::saveRequested, this, [this] { m_viewModel->saveRecording(); });
        connect(m_card, &RecordingCard::titleEdited, m_viewModel.get(), &AudioViewModel::setRecordingTitle);
        connect(m_card, &RecordingCard::pasteRefused, this,
                [this](qsizetype limit) { m_viewModel->setErrorMessage(PasteLimit::refusal(limit)); });
        connect(m_card, &RecordingCard::groupIDChosen, m_viewModel.get(), &AudioViewModel::setRecordingGroupID);
        // As wide as the list: its buttons need all of a narrow column.
        m_listHost->layout()->addWidget(m_card);
    }
    // Outside the block above because pausing and saving happen while the card is already there; a
    // new card gets both as well.
    m_card->setPaused(m_viewModel->isRecordingPaused());
    m_card->setSaving(m_viewModel->isSaving());
}

void AudioView::updateRecordButton()
{
    const bool recording = m_viewModel->isRecording();
    m_recordAction->setText(recording ? tr("Stop") : tr("Record"));
    m_recordAction->setToolTip(recording ? tr("Stop and save the recording")
                                         : tr("Record a voice memo (%1). The arrow picks the microphone.")
                                               .arg(shortcutText(QKeySequence(Qt::CTRL | Qt::Key_N))));
    m_recordAction->setIcon(Symbols::icon(
        recording ? QStringLiteral("stop.circle.fill") : QStringLiteral("record.circle"), 13, Palette::danger()));
    // The label and the menu's arrow too are drawn in the colour of recording, on whichever button
    // shows the action; the toolbar's style sheet would otherwise give them its text colour.
    const QString colour = QStringLiteral("QToolButton { color: %1; }").arg(Palette::danger().name(QColor::HexArgb));
    for (QObject* shown : m_recordAction->associatedObjects()) {
        // This runs at each change of selection, and comparing first spares Qt from parsing and
        // applying the same style sheet again.
        if (auto* button = qobject_cast<QToolButton*>(shown); button && button->styleSheet() != colour)
            button->setStyleSheet(colour);
    }
}

void AudioView::fillRecordMenu()
{
    m_recordMenu->clear();
    m_recordMenu->addSection(tr("Microphone"));
    // An action group is exclusive by default, so checking one microphone unchecks the one before.
    auto* choices = new QActionGroup(m_recordMenu);
    const auto addChoice = [&](const QString& name, const std::optional<QString>& id) {
        // A single & in a menu's text marks the next letter as its shortcut and is not shown
        // itself; doubled, it appears as a plain & in the name.
        QAction* entry = m_recordMenu->addAction(QString(name).replace(u'&', QStringLiteral("&&")));
        entry->setCheckable(true);
        // Two empty optionals are equal, so "System Default" is checked while no microphone has
        // been picked. If the picked one is not among those listed, no entry is checked.
        entry->setChecked(m_viewModel->microphoneID() == id);
        choices->addAction(entry);
        connect(entry, &QAction::triggered, this, [this, id] { m_viewModel->setMicrophoneID(id); });
    };
    addChoice(tr("System Default"), std::nullopt);
    for (const AudioRecorder::Microphone& microphone : m_viewModel->recorder().microphones())
        addChoice(microphone.name, microphone.id);
}

void AudioView::presentImporter()
{
    // The signal comes for both values of the flag, so closing the dialog leads back here and ends
    // at the first test. The second keeps one dialog at a time.
    if (!m_viewModel->isImporterPresented() || m_importer)
        return;
    auto* dialog = new QFileDialog(this, tr("Import Audio"), QDir::homePath());
    dialog->setObjectName(QStringLiteral("audioImporter"));
    dialog->setNameFilters({ tr("Audio files (%1)")
                                 .arg(QStringLiteral("*.m4a *.mp4 *.aac *.mp3 *.wav *.aif *.aiff *.aifc *.caf *.flac "
                                                     "*.ogg *.oga *.opus")),
                             tr("All files (*)") });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setWindowModality(Qt::WindowModal);
    // Chosen in "Recently Deleted" too: such files land in no group.
    connect(dialog, &QFileDialog::filesSelected, this,
            [this](const QStringList& paths) { m_viewModel->importFiles(paths, selectedGroupID()); });
    // finished follows a cancel as well as a choice, so the flag goes back to false either way and
    // the next request to import counts as a change.
    connect(dialog, &QFileDialog::finished, this, [this] { m_viewModel->setImporterPresented(false); });
    m_importer = dialog;
    dialog->open();
}

void AudioView::presentExporter()
{
    // After clearExport there is no file to offer, so a change that merely removes the export
    // opens nothing.
    if (!m_viewModel->exportFile())
        return;
    if (m_exporter) {
        // A new export replaces the one waiting: the dialog offers the new name.
        m_exporter->selectFile(m_viewModel->exportName());
        return;
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    auto* dialog = new QFileDialog(this, tr("Export"), QDir(folder).filePath(m_viewModel->exportName()));
    dialog->setObjectName(QStringLiteral("audioExporter"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowModality(Qt::WindowModal);
    // Has to reach writeExport before the finished handler below clears the data; QFileDialog
    // emits fileSelected before it finishes.
    connect(dialog, &QFileDialog::fileSelected, this, &AudioView::writeExport);
    // Cancelled or done: the plaintext goes either way, and the next export opens a new dialog.
    connect(dialog, &QFileDialog::finished, this, [this] { m_viewModel->clearExport(); });
    m_exporter = dialog;
    dialog->open();
}

void AudioView::presentEditSheet()
{
    const std::optional<AudioItem>& item = m_viewModel->editingItem();
    if (!item) {
        // Clearing the item in the model closes an open sheet without a saveRequested, so what was
        // typed is dropped.
        if (m_editSheet)
            m_editSheet->close();
        return;
    }
    // An open sheet keeps the item it was made for, so a second request to edit does not replace
    // what the user is typing.
    if (m_editSheet)
        return;
    auto* sheet = new AudioEditSheet(*item, groupsOf(m_viewModel->library()), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &AudioEditSheet::saveRequested, this,
            [this](const QString& id, const QString& title, const std::optional<QString>& groupID) {
                m_viewModel->updateItem(id, title, groupID);
            });
    connect(sheet, &AudioEditSheet::pasteRefused, this,
            [this](qsizetype limit) { m_viewModel->setErrorMessage(PasteLimit::refusal(limit)); });
    // Save, Cancel and Escape all end in finished, so the model's item is cleared each time and
    // the same recording can be edited again.
    connect(sheet, &QDialog::finished, this, [this] { m_viewModel->setEditingItem(std::nullopt); });
    m_editSheet = sheet;
    sheet->open();
}

void AudioView::leave()
{
    m_viewModel->playback().stopPlayback();
    // A recording still being started counts too, or it could begin after the screen was left or
    // the vault locked. It is cancelled, not saved.
    if (m_viewModel->isRecording() || m_viewModel->isStarting())
        m_viewModel->cancelRecording();
}

// The symbols are drawn into the icons in a given colour and don't follow the palette by
// themselves, so a change of appearance needs new icons; updateRecordButton renews the red one and
// its style sheet.
void AudioView::applyColours()
{
    const QColor text = Palette::primary();
    m_renameAction->setIcon(Symbols::icon(QStringLiteral("pencil"), 13, text));
    m_exportAction->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.up"), 13, text));
    m_importAction->setIcon(Symbols::icon(QStringLiteral("square.and.arrow.down"), 13, text));
    updateRecordButton();
}
