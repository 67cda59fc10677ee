#include "app/shell/lock/DialogPasswordPrompt.h"

#include "app/shell/lock/PasswordDialog.h"
#include "common/SecureWipe.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <condition_variable>

// One question from a worker: answered by the dialog, or dismissed before that.
struct DialogPasswordPrompt::Request
{
    ~Request() { secureWipe(password); }

    void finish(bool answer, QByteArray answeredPassword)
    {
        std::lock_guard lock(mutex);
        accepted = answer;
        password = std::move(answeredPassword);
        done = true;
        changed.notify_all();
    }
    void cancel()
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
    bool accepted = false;
    QByteArray password;
};

DialogPasswordPrompt::DialogPasswordPrompt(QObject* parent)
    : QObject(parent)
{
}

DialogPasswordPrompt::~DialogPasswordPrompt()
{
    std::lock_guard lock(m_mutex);
    if (m_pending)
        m_pending->cancel();
}

bool DialogPasswordPrompt::askPassword(const QString& reason, const QString& notice, QByteArray& password)
{
    if (QThread::currentThread() == thread())
        return runDialog(reason, notice, password);

    // Not a blocking queued call: that would wait for the main thread's event loop even after the
    // prompt was dismissed, and hang a shutdown that waits for this worker.
    auto request = std::make_shared<Request>();
    {
        std::lock_guard lock(m_mutex);
        m_pending = request;
    }
    QMetaObject::invokeMethod(
        this,
        [this, request, reason, notice] {
            {
                std::lock_guard lock(request->mutex);
                if (request->cancelled)
                    return;
            }
            QByteArray answer;
            const bool accepted = runDialog(reason, notice, answer);
            request->finish(accepted, std::move(answer));
        },
        Qt::QueuedConnection);

    std::unique_lock lock(request->mutex);
    request->changed.wait(lock, [&] { return request->done || request->cancelled; });
    const bool answered = request->done && request->accepted && !request->cancelled;
    if (answered)
        password = std::exchange(request->password, QByteArray());
    lock.unlock();
    std::lock_guard pendingLock(m_mutex);
    if (m_pending == request)
        m_pending.reset();
    return answered;
}

void DialogPasswordPrompt::dismiss()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pending)
            m_pending->cancel();
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_dialog)
                m_dialog->reject();
        },
        Qt::QueuedConnection);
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
