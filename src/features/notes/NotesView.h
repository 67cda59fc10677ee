#pragma once

#include "app/layout/listscreen/StoreListScreen.h"
#include "features/notes/NoteEditorView.h"
#include "features/notes/NoteListModel.h"
#include "features/notes/NotesViewModel.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <optional>

class GlassSurface;
class QAction;
class QMenu;

// The notes section of the main window: the list of notes for the sidebar's choice beside the
// selected note's editor; the search field and the scan, share and new-note buttons in the
// window's toolbar; notes made from scanned images and PDF files, also dropped on the list; the
// menu commands; the clean-up of notes made empty and left so. The system's share menu has no
// counterpart here: a note's text is copied through the clipboard service or saved as a file.
class NotesView : public StoreListScreen<NotesViewModel, NoteListModel>
{
    Q_OBJECT
public:
    NotesView(const ScreenEnvironment& environment, const SidebarSelection& selection, ScanRecognizer recognizer,
              QWidget* parent = nullptr);
    ~NotesView() override;

    // The maker the main window uses for the notes section, with the device's text recognition.
    static SectionScreen make(const ScreenEnvironment& environment, const SidebarSelection& selection, QWidget* parent);

    // The editor of the selected note; null while none is selected.
    NoteEditorView* editor() const { return m_editor; }
    QFileDialog* importer() const { return m_importer; }
    // The "Reading text from the scan…" indicator over the screen.
    QWidget* recognitionIndicator() const;
    QMenu* scanMenu() const { return m_scanMenu; }
    QMenu* shareMenu() const { return m_shareMenu; }

    // A new empty note in the selected group (none for the other selections), selected, its title
    // focused.
    void newNote();
    void newItem() override { newNote(); }
    // One note of the text of these image and PDF files.
    void importURLs(const QStringList& paths);
    // What "Copy Text" copies and "Save as Text…" writes: the title and the body, those not empty,
    // with an empty line between them.
    static QString shareText(const Note& note);
    // "Copy Text": through the clipboard service, marked and cleared like every copy.
    void copyText(const std::shared_ptr<Note>& note);
    // "Save as Text…" once the file is chosen; a failure goes to the alert.
    bool saveText(const std::shared_ptr<Note>& note, const QString& path);

protected:
    void addRowEntries(QMenu* menu, const std::shared_ptr<Note>& note) override;
    void addVaultActions(VaultActions& actions, const std::shared_ptr<Note>& note) override;
    QString countText(int count) override;
    // The note left is saved and, when it is an empty draft, goes; the list and editor follow.
    void selectionChanged() override;
    // The editor for the selected note: kept while it stays selected, replaced when another is.
    void updateDetail() override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The shown editor saves and goes.
    void retireEditor();
    void presentImporter();
    void chooseTextFile();
    void placeIndicator();
    void applyColours();

    ScanRecognizer m_recognizer;
    // The selection the screen last acted on: the one a change leaves.
    std::optional<QUuid> m_shownSelection;

    QPointer<NoteEditorView> m_editor;
    GlassSurface* m_indicator = nullptr;
    QAction* m_scanAction = nullptr;
    QAction* m_shareAction = nullptr;
    QAction* m_newAction = nullptr;
    QMenu* m_scanMenu = nullptr;
    QMenu* m_shareMenu = nullptr;
    QPointer<QFileDialog> m_importer;
};
