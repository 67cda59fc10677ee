/*
 * Carries a password question from a worker to the thread this object lives in and the answer
 * back. askPassword() stores a shared Request, posts the dialog to that thread and sleeps until
 * finish() or cancel() wakes it. dismiss() and close() cancel the stored request first and then
 * have the window rejected.
 */
#include "platform/auth/MainThreadPasswordPrompt.h"

#include "common/SecureWipe.h"

#include <QThread>
#include <condition_variable>

// One question from a worker: answered by the window, or dismissed before that.
struct MainThreadPasswordPrompt::Request
{
    // An answer that comes after the wait was cancelled stays in the request and is wiped with its
    // last holder.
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

MainThreadPasswordPrompt::MainThreadPasswordPrompt(QObject* parent)
    : QObject(parent)
{
}

MainThreadPasswordPrompt::~MainThreadPasswordPrompt()
{
    std::lock_guard lock(m_mutex);
    if (m_pending)
        m_pending->cancel();
}

bool MainThreadPasswordPrompt::askPassword(const QString& reason, const QString& notice, QByteArray& password)
{
    // On the window's own thread a posted question would wait for itself, so the dialog runs
    // directly.
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return false;
        }
        return runDialog(reason, notice, password);
    }

    // Not a blocking queued call: that would wait for the main thread's event loop even after the
    // prompt was dismissed, and hang a shutdown that waits for this worker.
    auto request = std::make_shared<Request>();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_pending = request;
    }
    QMetaObject::invokeMethod(
        this,
        [this, request, reason, notice] {
            {
                // Dismissed while still queued: the window is never opened.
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
    // Cancellation wins even when an answer arrived before this thread woke.
    const bool answered = request->done && request->accepted && !request->cancelled;
    if (answered)
        password = std::exchange(request->password, QByteArray());
    lock.unlock();
    std::lock_guard pendingLock(m_mutex);
    // A later question may have replaced this one and must stay reachable for dismiss().
    if (m_pending == request)
        m_pending.reset();
    return answered;
}

void MainThreadPasswordPrompt::dismiss()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pending)
            m_pending->cancel();
    }
    QMetaObject::invokeMethod(
        this, [this] { rejectDialog(); }, Qt::QueuedConnection);
}

void MainThreadPasswordPrompt::close()
{
    {
        std::lock_guard lock(m_mutex);
        // Set before dismiss(): a question is either stored already and gets cancelled, or sees
        // the flag and returns.
        m_closed = true;
    }
    dismiss();
}
