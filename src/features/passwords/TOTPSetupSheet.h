#pragma once

#include "credentials/totp/TOTPAccount.h"

#include <QDialog>
#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QRDropZone;
class TOTPSetupViewModel;

// The sheet "Add Two-Factor Code": a QR image dropped or chosen, an otpauth link, or a setup key
// with issuer and account. It stores nothing: "Add Code" hands the finished account to `onSave`
// and closes; Cancel and Escape close without it.
class TOTPSetupSheet : public QDialog
{
    Q_OBJECT
public:
    // Takes `viewModel` as its child.
    TOTPSetupSheet(TOTPSetupViewModel* viewModel, std::function<void(const TOTPAccount&)> onSave,
                   QWidget* parent = nullptr);

    TOTPSetupViewModel& viewModel() { return *m_viewModel; }
    QRDropZone& dropZone() { return *m_dropZone; }

    // The file chooser's result: reads the file and looks for a code in it.
    void imageChosen(const QString& path);
    // "Add Code".
    void addCode();

private:
    void showMethod();
    void showError();

    TOTPSetupViewModel* m_viewModel;
    std::function<void(const TOTPAccount&)> m_onSave;
    QButtonGroup* m_methods;
    QStackedWidget* m_content;
    QRDropZone* m_dropZone;
    QPlainTextEdit* m_link;
    QLineEdit* m_setupKey;
    QLineEdit* m_issuer;
    QLineEdit* m_account;
    QLabel* m_error;
};
