#include "app/shell/lock/DialogPasswordPrompt.h"

#include "app/shell/lock/PasswordDialog.h"

#include <QApplication>
#include <QWidget>

DialogPasswordPrompt::DialogPasswordPrompt(QObject* parent)
    : MainThreadPasswordPrompt(parent)
{
}

QWidget* DialogPasswordPrompt::dialogParent(QWidget* mainWindow)
{
    QWidget* active = QApplication::activeWindow();
    // A popup closes as soon as the dialog takes the focus; it cannot carry it.
    if (active && active != mainWindow && active->isVisible() && active->windowType() != Qt::Popup
        && active->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return active;
    return mainWindow;
}

bool DialogPasswordPrompt::runDialog(const QString& reason, const QString& notice, QByteArray& password)
{
    QWidget* parent = dialogParent(m_parentWindow);
    PasswordDialog dialog(reason, notice, parent);
    // Above a floating window the dialog must float too, or it opens behind it.
    if (parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    m_dialog = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_dialog = nullptr;
    if (accepted)
        password = dialog.takePassword();
    return accepted;
}

void DialogPasswordPrompt::rejectDialog()
{
    if (m_dialog)
        m_dialog->reject();
}
