#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// The modal window that asks for the login password, saying what it is for.
class PasswordDialog : public QDialog
{
    Q_OBJECT
public:
    PasswordDialog(const QString& reason, const QString& notice, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // The entered password as UTF-8; the field is emptied. The caller wipes the result.
    QByteArray takePassword();

private:
    QLineEdit* m_password;
};
