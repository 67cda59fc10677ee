#pragma once

#include "platform/auth/PasswordPrompt.h"

#include <QObject>
#include <memory>
#include <mutex>

// A password prompt whose window runs on the thread this object lives in (the main thread) while
// the authentication that asks waits on a worker. Subclasses show the window.
class MainThreadPasswordPrompt : public QObject, public PasswordPrompt
{
public:
    explicit MainThreadPasswordPrompt(QObject* parent = nullptr);
    // Ends a wait still running on a worker.
    ~MainThreadPasswordPrompt() override;

    bool askPassword(const QString& reason, const QString& notice, QByteArray& password) override;
    // Also ends the worker's wait when the main thread no longer runs its event loop (the
    // application going away), so that nobody waits for a window that will never show.
    void dismiss() override;
    // Dismisses the prompt and answers every later question as cancelled, so that a worker still
    // on its way to the prompt never waits for a main thread that waits for it.
    void close();

protected:
    // Shows the window and waits for the answer; main thread. False when cancelled.
    virtual bool runDialog(const QString& reason, const QString& notice, QByteArray& password) = 0;
    // Closes a window that is showing as if cancelled; main thread.
    virtual void rejectDialog() = 0;

private:
    struct Request;

    std::mutex m_mutex;
    std::shared_ptr<Request> m_pending;
    bool m_closed = false;
};
