#pragma once

#include "features/notes/NoteEditorViewModel.h"
#include "services/scanning/recognition/ScanRecognizer.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrandCapsuleButton;
class ModelContext;
class Note;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QTextEdit;
class TrashedItemBanner;

// The detail pane of the one selected note: the banner while the note lies in "Recently Deleted",
// its group menu, save status and lock mark, the title field and the body editor, and the model's
// error. Typing goes straight into the note's editor model, which saves a moment after the last
// change; the pane saves once more when it goes away. Images and PDF files pasted or dropped into
// the pane have their text read off the main thread and appended to the body, unless the note lies
// in "Recently Deleted" or could not be opened. Pasted text is bounded.
class NoteEditorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int horizontalMargin = 28;
    static constexpr int verticalMargin = 20;
    static constexpr int spacing = 12;
    static constexpr int titlePixelSize = 26;
    static constexpr int bodyPixelSize = 14;
    // The most characters a paste may bring a body or a title to: a long document fits, and the
    // editor stays quick; a paste beyond it is refused whole, with a message.
    static constexpr qsizetype maxBodyLength = 1'000'000;
    static constexpr qsizetype maxTitleLength = 1'000;
    static constexpr int statusPixelSize = 11;
    static constexpr int lockPixelSize = 10;
    static constexpr int errorPixelSize = 12;

    // What a paste or a drop offers the note: the bytes of one image or PDF, or local files.
    struct OfferedScans
    {
        std::vector<ScanItem> items;
        QStringList files;
    };

    // `focusTitle`: the note was just made empty, and its title gets the keyboard focus when shown.
    NoteEditorView(std::shared_ptr<Note> note, ModelContext& context, ScanRecognizer recognizer, bool focusTitle,
                   std::function<void()> restore, std::function<void()> deletePermanently, QWidget* parent = nullptr);
    ~NoteEditorView() override;

    NoteEditorViewModel& viewModel() { return *m_viewModel; }
    const std::shared_ptr<Note>& note() const { return m_viewModel->note(); }

    // Saves as the pane does when it goes away: once per time it was shown, and whenever a change
    // waits for its autosave.
    void saveOnDisappear();
    // Takes the images or PDF files of a paste or drop: false when it holds none, or when the note
    // takes none (in "Recently Deleted", or not opened), and then nothing is read.
    bool importScans(const QMimeData& data);
    // The state shown follows the note after a save elsewhere (restored, moved to a group).
    void refresh();
    // Tells that a paste was refused for bringing a field past `limit` characters.
    void refusePaste(qsizetype limit);

    // Whether a paste or drop holds images or PDF files, from its formats alone. Files come first,
    // as a file manager offers them; text wins over a picture of itself, as an office program puts
    // both on the clipboard.
    static bool offersScans(const QMimeData& data);
    // The images or PDF files a paste or drop holds; none for text, or for files of other kinds.
    static std::optional<OfferedScans> scansIn(const QMimeData& data);
    // The group menu's entries: "Other", then every note group by its order.
    QMenu* groupMenu(QWidget* parent);

    TrashedItemBanner* banner() const { return m_banner; }
    BrandCapsuleButton* groupButton() const { return m_groupButton; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* lockMark() const { return m_lockMark; }
    QTextEdit* titleField() const { return m_title; }
    QPlainTextEdit* bodyEditor() const { return m_body; }
    QLabel* errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool takesScans() const;
    void showTitle();
    void showBody();
    void showStatus();
    void showError();
    void applyColours();

    std::unique_ptr<NoteEditorViewModel> m_viewModel;
    ModelContext& m_context;
    ScanRecognizer m_recognizer;
    bool m_focusTitle;
    // Shown since the last save on going away.
    bool m_saveOnDisappear = false;
    // Set while the fields are filled from the model, so that filling them is no edit.
    bool m_syncing = false;

    TrashedItemBanner* m_banner;
    BrandCapsuleButton* m_groupButton;
    QLabel* m_status;
    QLabel* m_lockMark;
    QTextEdit* m_title;
    QPlainTextEdit* m_body;
    QLabel* m_error;
};
