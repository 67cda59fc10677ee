#pragma once

#include <QDialog>

class BrandCapsuleButton;
class QLabel;
class QLineEdit;

// The modal window that asks for the login password, saying what it is for and, after a wrong
// answer, what went wrong. Drawn with the lock screen's kit, and as tall as its texts need.
class PasswordDialog : public QDialog
{
    Q_OBJECT
public:
    PasswordDialog(const QString& reason, const QString& notice, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // The entered password as UTF-8; the field is emptied. The caller wipes the result.
    QByteArray takePassword();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColours();
    void fitToText();

    QLabel* m_badge;
    QLabel* m_message;
    QLabel* m_hint;
    QLineEdit* m_password;
    QLabel* m_notice;
    BrandCapsuleButton* m_cancel;
    BrandCapsuleButton* m_ok;
};
