#pragma once

#include "platform/auth/MainThreadPasswordPrompt.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

class QLineEdit;
class QWidget;

// The plug-in's own password window: what the password is for, the field, Cancel and OK.
class AutoFillPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    AutoFillPasswordDialog(const QString& reason, const QString& notice, QWidget* parent = nullptr);
    ~AutoFillPasswordDialog() override;

    // The entered password as UTF-8; the field is emptied. The caller wipes the result.
    QByteArray takePassword();

private:
    QLineEdit* m_password;
};

// Asks for the password in an AutoFillPasswordDialog on the main thread while the owner's
// authentication waits on a worker.
class AutoFillPasswordPrompt : public MainThreadPasswordPrompt
{
    Q_OBJECT
public:
    explicit AutoFillPasswordPrompt(QObject* parent = nullptr);

    // The window the dialog is modal to; none makes it modal to the whole application.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }

protected:
    bool runDialog(const QString& reason, const QString& notice, QByteArray& password) override;
    void rejectDialog() override;

private:
    QPointer<QWidget> m_parentWindow;
    QPointer<AutoFillPasswordDialog> m_dialog;
};
