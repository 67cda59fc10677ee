#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

class BrandCapsuleButton;
class DocumentEditorViewModel;
class DocumentGroup;
class ModelContext;
class PageDropZone;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

// The sheet in which an identity document is created or edited, bound both ways to its editor
// model: kind, name, number, group, expiry date and reminder; for a new document also its pages
// (tiles with "Remove Page" in their menus, then the drop zone while there is room), the values
// read from a page's machine-readable zone offered with "Not Now" and "Fill In", and the last save
// error. Open it window-modal with open(). A Save that stores the document closes it as accepted;
// Cancel and Escape close it as rejected, storing nothing. Confirmations and notes about added
// pages appear over it.
class DocumentEditorSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 600;

    // `editor` stays its owner's; if it goes while the sheet is open, the sheet hides without a
    // result (its owner, who let the editor go, deletes the sheet).
    // The groups offered are those of `context` when the sheet is made, by their order; saving
    // stores through `context`, which must outlive the sheet. The editor's initial files start
    // loading when the sheet is first shown.
    DocumentEditorSheet(DocumentEditorViewModel& editor, ModelContext& context, QWidget* parent = nullptr);
    ~DocumentEditorSheet() override;

    // Null once the editor has gone.
    DocumentEditorViewModel* viewModel() const { return m_editor; }

    // "Save": stores the document and closes the sheet once it is stored; after a failure the sheet
    // stays open with the reason under the form. Does nothing while the name is blank or while a
    // save is under way.
    void save();

    // Always `sheetWidth` wide; as tall as the content needs at that width.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildPages();
    QWidget* buildBanner();
    QWidget* buildFooter();
    void addRow(int row, const QString& label, QWidget* control, QWidget* field = nullptr);

    // Puts the model's values into the widgets; a field that already shows its value keeps it, and
    // with it the user's cursor.
    void refresh();
    // The page tiles, again whenever the pages change.
    void showPages();
    void applyColours();
    std::vector<std::shared_ptr<DocumentGroup>> currentGroups() const;

    QPointer<DocumentEditorViewModel> m_editor;
    ModelContext& m_context;
    QGridLayout* m_grid = nullptr;

    QLabel* m_kindSymbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_idNumber = nullptr;
    QComboBox* m_group = nullptr;
    QCheckBox* m_hasExpiryDate = nullptr;
    QDateEdit* m_expiryDate = nullptr;
    QComboBox* m_reminder = nullptr;
    std::vector<QLabel*> m_rowLabels;
    // The labels of the two expiry rows, shown with them.
    QLabel* m_expiryDateLabel = nullptr;
    QLabel* m_reminderLabel = nullptr;

    QWidget* m_pages = nullptr;
    QLabel* m_pageCount = nullptr;
    QScrollArea* m_pageScroller = nullptr;
    QHBoxLayout* m_pageRow = nullptr;
    PageDropZone* m_dropZone = nullptr;

    QWidget* m_banner = nullptr;
    QLabel* m_bannerSymbol = nullptr;
    QLabel* m_bannerTitle = nullptr;
    QLabel* m_bannerDetail = nullptr;
    BrandCapsuleButton* m_notNow = nullptr;
    BrandCapsuleButton* m_fillIn = nullptr;

    QLabel* m_error = nullptr;
    QFrame* m_divider = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;

    bool m_refreshing = false;
    bool m_shown = false;
};
