#pragma once

#include "credentials/services/ServiceNameMatcher.h"
#include "features/passwords/TOTPSetupSheet.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class IconButton;
class ModelContext;
class PassGroup;
class PasswordEditorViewModel;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;
class SecretLineEdit;
class ServiceIconView;

// The form in which a login is created or edited, bound both ways to its editor model: what the
// user types goes into the model, and what the model changes (Generate, Remove, a two-factor
// setup) shows in the fields. Open it window-modal with open(). A Save that stores the login closes
// it as accepted; Cancel and Escape close it as rejected, storing nothing.
class PasswordEditorSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 600;
    static constexpr int generatedLength = 16;
    // The most characters a paste may bring the note to: pages of recovery codes fit, and the
    // password's detail shows it at once; a paste beyond it is refused whole, with a message.
    static constexpr qsizetype maxNoteLength = 10'000;

    // The groups offered are those of `context` when the sheet is made, by their order; saving
    // stores through `context`, which must outlive the sheet.
    PasswordEditorSheet(std::shared_ptr<PasswordEditorViewModel> viewModel, ModelContext& context,
                        QWidget* parent = nullptr);
    ~PasswordEditorSheet() override;

    PasswordEditorViewModel& viewModel() { return *m_viewModel; }
    // The two-factor setup over this sheet, while it is open.
    TOTPSetupSheet* totpSetupSheet() const { return m_setupSheet; }

    // "Save": stores the login and closes the sheet; after a failure the sheet stays open with the
    // reason under the fields. Does nothing while the form cannot be saved. The note typed reaches
    // the model here.
    void save();
    // "Generate": a new password of `generatedLength` characters, shown in clear.
    void generatePassword();

    // Always `sheetWidth` wide; as tall as the content needs at that width.
    QSize sizeHint() const override;

private:
    QWidget* buildHeader();
    QWidget* buildUnreadableNotice();
    void buildGrid(QWidget* form);
    QWidget* buildPasswordRow();
    QWidget* buildTwoFactorRow();
    QWidget* buildFooter();
    // `field` is what the label names, when the control holds more than one widget.
    void addRow(int row, const QString& label, QWidget* control, int lineHeight, QWidget* field = nullptr);

    // Puts the model's values into the widgets; a widget that already shows a value keeps it, and
    // with it the user's cursor.
    void refresh();
    // Colours that do not depend on the model, again when the appearance changes.
    void applyColours();
    // Opens or closes the two-factor setup as the model's flag says.
    void presentSetupSheet();
    int groupIndex() const;
    // Hands the note typed since the last time to the model.
    void takeNote();
    std::vector<std::shared_ptr<PassGroup>> currentGroups() const;

    std::shared_ptr<PasswordEditorViewModel> m_viewModel;
    ModelContext& m_context;
    const ServiceNameMatcher::Prepared m_catalogue;
    QGridLayout* m_grid = nullptr;

    ServiceIconView* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_unreadable = nullptr;
    QLabel* m_unreadableText = nullptr;
    QLabel* m_unreadableSymbol = nullptr;
    QLineEdit* m_service = nullptr;
    QToolButton* m_serviceMenu = nullptr;
    QLineEdit* m_website = nullptr;
    QLabel* m_websiteHint = nullptr;
    QLineEdit* m_nickname = nullptr;
    QComboBox* m_group = nullptr;
    QLineEdit* m_username = nullptr;
    SecretLineEdit* m_password = nullptr;
    QPushButton* m_generate = nullptr;
    IconButton* m_visibility = nullptr;
    QWidget* m_strength = nullptr;
    QProgressBar* m_strengthBar = nullptr;
    QLabel* m_strengthText = nullptr;
    QWidget* m_totpStatus = nullptr;
    QLabel* m_totpSymbol = nullptr;
    QLabel* m_totpName = nullptr;
    QPushButton* m_removeTOTP = nullptr;
    QWidget* m_totpAdd = nullptr;
    QPushButton* m_addTOTP = nullptr;
    QFrame* m_noteBackground = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QLabel* m_error = nullptr;
    QFrame* m_divider = nullptr;
    QLabel* m_validation = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
    std::vector<QLabel*> m_rowLabels;

    // The note as last put into its editor: the editor may show line breaks differently, and it
    // is only rewritten when the model's note itself changed.
    QString m_shownNote;
    // Typed into since the model last had the note.
    bool m_noteEdited = false;
    bool m_refreshing = false;
    QPointer<TOTPSetupSheet> m_setupSheet;
};
