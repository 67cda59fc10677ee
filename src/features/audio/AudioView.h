#pragma once

#include "app/commands/VaultActions.h"
#include "app/layout/listscreen/ListScreen.h"
#include "app/shell/ScreenRegistry.h"
#include "features/audio/AudioEditSheet.h"
#include "features/audio/AudioViewModel.h"
#include "features/audio/RecordingCard.h"
#include "vault/files/AudioItem.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class AudioDetailView;
class AudioListModel;
class ListColumn;
class QAction;
class QListView;
class QMenu;

// The audio section of the main window: the recordings and audio files of the sidebar's choice
// beside the selected one's player; the recording card while a recording runs; Rename, Export,
// Import Audio and the record button with its microphone menu in the window's toolbar; the file
// importer, the exporter, the edit sheet and the menu commands. The model lives as long as the
// screen: other choices in the sidebar keep it, another section or a lock ends both, and with them
// the playback (its position kept) and an unsaved recording (discarded).
class AudioView : public ListScreen
{
    Q_OBJECT
public:
    AudioView(const ScreenEnvironment& environment, const SidebarSelection& selection,
              std::unique_ptr<AudioViewModel> viewModel, QWidget* parent = nullptr);
    ~AudioView() override;

    // The maker the main window uses for the audio section, on the system's speakers and microphones.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    AudioViewModel& viewModel() { return *m_viewModel; }
    AudioListModel& listModel() { return *m_listModel; }
    ListColumn* column() const { return m_column; }
    QListView* list() const;
    AudioDetailView* detailView() const { return m_detail; }
    // Shown below the list while a recording runs; null otherwise.
    RecordingCard* recordingCard() const { return m_card; }
    QAction* renameAction() const { return m_renameAction; }
    QAction* exportAction() const { return m_exportAction; }
    QAction* importAction() const { return m_importAction; }
    QAction* recordAction() const { return m_recordAction; }
    // The record button's menu, its entries made anew each time it opens.
    QMenu* recordMenu() const { return m_recordMenu; }
    QFileDialog* importer() const { return m_importer; }
    QFileDialog* exporter() const { return m_exporter; }
    AudioEditSheet* editSheet() const { return m_editSheet; }

    // The items listed, in the list's order (folded sections too), and the selected one among them.
    QList<AudioItem> listedItems() const;
    std::optional<AudioItem> selectedItem() const;
    // "3 recordings · 3 min": whole minutes of the items' total length.
    static QString subtitleText(qsizetype count, double seconds);

    // The menu commands for the selection as it is now.
    VaultActions vaultActions();
    // A row's menu: restore and deletion for good in "Recently Deleted"; otherwise Rename, Export,
    // Move to Group and Move to Recently Deleted.
    QMenu* rowMenu(const AudioItem& item, QWidget* parent);

    // A recording into the group the sidebar shows (none for the other choices).
    void startRecording();
    // The record button: stops and saves while recording, starts otherwise.
    void recordButtonPressed();
    // The chosen or dropped files into the group the sidebar shows; nothing in "Recently Deleted".
    bool importURLs(const QStringList& paths);
    // After a drag within one section; nothing in "Recently Deleted" or while anything is typed in
    // the search field, spaces too.
    void reorder(const QList<AudioItem>& items);
    // Writes the prepared export to `path`; a failure goes to the alert.
    bool writeExport(const QString& path);

protected:
    void fetch() override { }
    void rebuild() override;
    void selectionChanged() override;
    void updateActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<QString> selectedGroupID() const;
    bool isTrash() const { return selection().kind() == SidebarSelection::Kind::trash; }
    void updateDetail();
    void updateRecordingCard();
    void updateRecordButton();
    void fillRecordMenu();
    void presentImporter();
    void presentExporter();
    void presentEditSheet();
    // Playback stops with its position kept; an unsaved recording is discarded.
    void leave();
    void applyColours();

    AppModel& m_app;
    AppServices& m_services;
    std::unique_ptr<AudioViewModel> m_viewModel;
    AudioListModel* m_listModel = nullptr;
    ListColumn* m_column = nullptr;
    QWidget* m_listHost = nullptr;
    AudioDetailView* m_detail = nullptr;
    QPointer<RecordingCard> m_card;
    // What the list shows, as last made.
    QList<AudioViewModel::Section> m_sections;

    QAction* m_renameAction = nullptr;
    QAction* m_exportAction = nullptr;
    QAction* m_importAction = nullptr;
    QAction* m_recordAction = nullptr;
    QMenu* m_recordMenu = nullptr;
    QPointer<QFileDialog> m_importer;
    QPointer<QFileDialog> m_exporter;
    QPointer<AudioEditSheet> m_editSheet;
};
