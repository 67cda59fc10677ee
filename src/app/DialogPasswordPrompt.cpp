/*
 * Runs a modal password dialog on the thread this object lives in and returns the answer to the
 * calling thread. While it is open, m_dialog lets dismiss() reach it.
 */
#include "app/DialogPasswordPrompt.h"

#include "app/PasswordDialog.h"

#include <QThread>
#include <QWidget>

DialogPasswordPrompt::DialogPasswordPrompt(QObject* parent)
    : QObject(parent)
{
}

bool DialogPasswordPrompt::askPassword(const QString& reason, const QString& notice, QByteArray& password)
{
    // A blocking queued call to the caller's own thread would deadlock.
    if (QThread::currentThread() == thread())
        return runDialog(reason, notice, password);
    bool answered = false;
    QMetaObject::invokeMethod(
        this, [&] { answered = runDialog(reason, notice, password); }, Qt::BlockingQueuedConnection);
    return answered;
}

void DialogPasswordPrompt::dismiss()
{
    // Queued, so the open dialog's own event loop delivers it; with no dialog open, it does
    // nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_dialog)
                m_dialog->reject();
        },
        Qt::QueuedConnection);
}

bool DialogPasswordPrompt::runDialog(const QString& reason, const QString& notice, QByteArray& password)
{
    PasswordDialog dialog(reason, notice, m_parentWindow);
    m_dialog = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_dialog = nullptr;
    if (accepted)
        password = dialog.takePassword();
    return accepted;
}
