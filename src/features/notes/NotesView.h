#pragma once

#include "app/commands/VaultActions.h"
#include "app/layout/CoalescedReload.h"
#include "app/shell/ScreenRegistry.h"
#include "features/notes/NoteEditorView.h"
#include "features/notes/NotesViewModel.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class AppServices;
class GlassSurface;
class ModelContext;
class NoSelectionView;
class NotesList;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolBar;
class ScreenToolbar;

// The notes section of the main window: the list of notes for the sidebar's choice beside the
// selected note's editor; the search field and the scan, share and new-note buttons in the
// window's toolbar; notes made from scanned images and PDF files; the menu commands; the clean-up
// of notes made empty and left so; and the alert for what went wrong. The system's share menu has
// no counterpart here: a note's text is copied through the clipboard service or saved as a file.
class NotesView : public QWidget
{
    Q_OBJECT
public:
    NotesView(const ScreenEnvironment& environment, const SidebarSelection& selection, ScanRecognizer recognizer,
              QWidget* parent = nullptr);
    ~NotesView() override;

    // The maker the main window uses for the notes section, with the device's text recognition.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    void setSelection(const SidebarSelection& selection);
    const SidebarSelection& selection() const { return m_selection; }
    NotesViewModel& viewModel() { return m_viewModel; }
    NotesList& list() const { return *m_list; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // The editor of the selected note; null while none is selected.
    NoteEditorView* editor() const { return m_editor; }
    QWidget* detail() const;
    QMessageBox* alert() const { return m_alert; }
    QFileDialog* importer() const { return m_importer; }
    // The "Reading text from the scan…" indicator over the screen.
    QWidget* recognitionIndicator() const;
    // The toolbar's buttons that apply now, in their order.
    QList<QAction*> toolbarActions() const;
    QMenu* scanMenu() const { return m_scanMenu; }
    QMenu* shareMenu() const { return m_shareMenu; }

    // The selected note, looked up among all notes (one the search or the selection hides too);
    // null for none.
    std::shared_ptr<Note> selectedNote() const;
    VaultActions vaultActions(const std::shared_ptr<Note>& note);
    // A new empty note in the selected group (none for the other selections), selected, its title
    // focused.
    void newNote();
    // One note of the text of these image and PDF files.
    void importURLs(const QStringList& paths);
    // Removes every note in "Recently Deleted" for good, after the header's confirmation.
    void emptyTrash();
    // What "Copy Text" copies and "Save as Text…" writes: the title and the body, those not empty,
    // with an empty line between them.
    static QString shareText(const Note& note);
    // "Copy Text": through the clipboard service, marked and cleared like every copy.
    void copyText(const std::shared_ptr<Note>& note);
    // "Save as Text…" once the file is chosen; a failure goes to the alert.
    bool saveText(const std::shared_ptr<Note>& note, const QString& path);

    // Rebuilds the list from the store now (it follows saves by itself, a moment later).
    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A save or rollback fetches the notes again; a new search text or fold only re-sorts the
    // ones held, since every change to them comes through the context's signals.
    void rebuildList();
    void selectionChanged();
    // The editor for the selected note: kept while it stays selected, replaced when another is.
    void updateDetail();
    // The shown editor saves and goes.
    void retireEditor();
    void updateActions();
    void showAlert();
    void presentImporter();
    void chooseTextFile();
    void placeIndicator();
    void applyColours();

    AppServices& m_services;
    ModelContext& m_context;
    QPointer<QToolBar> m_toolBar;
    SidebarSelection m_selection;
    ScanRecognizer m_recognizer;
    NotesViewModel m_viewModel;
    NotesViewModel::Notes m_notes;
    NotesViewModel::Groups m_groups;
    // The selection the screen last acted on: the one a change leaves.
    std::optional<QUuid> m_shownSelection;
    CoalescedReload m_reload { this, [this] { reload(); }, [this] { rebuildList(); } };

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    NotesList* m_list = nullptr;
    QStackedWidget* m_detailStack = nullptr;
    NoSelectionView* m_noSelection = nullptr;
    QPointer<NoteEditorView> m_editor;
    GlassSurface* m_indicator = nullptr;
    // Lives in the window's toolbar while the screen is shown; the toolbar may take it along when
    // the window goes first.
    QPointer<QLineEdit> m_search;
    std::unique_ptr<ScreenToolbar> m_screenToolbar;
    QAction* m_scanAction = nullptr;
    QAction* m_shareAction = nullptr;
    QAction* m_newAction = nullptr;
    QMenu* m_scanMenu = nullptr;
    QMenu* m_shareMenu = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QFileDialog> m_importer;
};
