#pragma once

#include "platform/auth/PasswordPrompt.h"

#include <QObject>
#include <QPointer>

class PasswordDialog;
class QWidget;

// Asks for the password in a PasswordDialog on the main thread, for an authentication that runs
// on a worker thread.
class DialogPasswordPrompt : public QObject, public PasswordPrompt
{
    Q_OBJECT
public:
    explicit DialogPasswordPrompt(QObject* parent = nullptr);

    // The window the dialog is modal to; none makes it modal to the whole application.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }

    bool askPassword(const QString& reason, const QString& notice, QByteArray& password) override;
    void dismiss() override;

private:
    bool runDialog(const QString& reason, const QString& notice, QByteArray& password);

    QPointer<QWidget> m_parentWindow;
    QPointer<PasswordDialog> m_dialog;
};
