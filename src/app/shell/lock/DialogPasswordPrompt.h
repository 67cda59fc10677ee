#pragma once

#include "platform/auth/MainThreadPasswordPrompt.h"

#include <QPointer>

class PasswordDialog;
class QWidget;

// Asks for the password in a PasswordDialog on the main thread, for an authentication that runs
// on a worker thread.
class DialogPasswordPrompt : public MainThreadPasswordPrompt
{
    Q_OBJECT
public:
    explicit DialogPasswordPrompt(QObject* parent = nullptr);

    // The window the dialog is modal to; none makes it modal to the whole application.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }

    // The window the dialog belongs to: a floating window the user is working in (Quick Access)
    // when it is active, so that the dialog shows above it; the main window otherwise.
    static QWidget* dialogParent(QWidget* mainWindow);

protected:
    bool runDialog(const QString& reason, const QString& notice, QByteArray& password) override;
    void rejectDialog() override;

private:
    QPointer<QWidget> m_parentWindow;
    QPointer<PasswordDialog> m_dialog;
};
