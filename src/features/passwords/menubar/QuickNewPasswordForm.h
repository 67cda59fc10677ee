#pragma once

#include <QWidget>
#include <memory>
#include <vector>

class AppServices;
class BrandCapsuleButton;
class IconButton;
class ModelContext;
class PasswordEditorViewModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The small form that creates a login for the service the user searched for: it proposes a
// generated password, and Save & Copy stores the login (ungrouped, with no website) and puts the
// password on the clipboard, ready to paste into a sign-up page. Return in a field saves, Escape
// cancels. The host leaves the form on `saved` or `cancelled`.
class QuickNewPasswordForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int generatedLength = 16;

    // `service` is the search text as typed. Saving stores through `context` and copies through
    // `services`; both must outlive the form.
    QuickNewPasswordForm(const QString& service, AppServices& services, ModelContext& context,
                         QWidget* parent = nullptr);
    ~QuickNewPasswordForm() override;

    PasswordEditorViewModel& editor() { return *m_editor; }

    // Stores the login, then copies its password and announces `saved`. Does nothing while the
    // form cannot be saved; after a failed save the form stays, with the reason, and nothing is
    // copied.
    void saveAndCopy();
    // A new password of `generatedLength` characters in place of the shown one.
    void generateAnother();
    // The username field when a service is filled in, the service field otherwise.
    void focusFirstField();

signals:
    // The login was stored and its password copied.
    void saved();
    // Cancel or Escape: nothing was stored.
    void cancelled();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildFieldRow(const QString& label, QLineEdit* field);
    QWidget* buildPasswordRow();
    QWidget* buildStrengthRow();
    QWidget* buildFooter();
    // Puts the editor's values into the widgets; a field that already shows its value keeps it,
    // and with it the user's cursor.
    void refresh();
    void applyColours();

    AppServices& m_services;
    ModelContext& m_context;
    std::unique_ptr<PasswordEditorViewModel> m_editor;

    QLineEdit* m_service = nullptr;
    QLineEdit* m_username = nullptr;
    std::vector<QLabel*> m_fieldLabels;
    QWidget* m_passwordRow = nullptr;
    QLabel* m_password = nullptr;
    IconButton* m_generate = nullptr;
    QProgressBar* m_strengthBar = nullptr;
    QLabel* m_strengthText = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_cancel = nullptr;
    BrandCapsuleButton* m_save = nullptr;
};
