#pragma once

#include "platform/auth/PasswordPrompt.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

class PasswordDialog;
class QWidget;

// Asks for the password in a PasswordDialog on the main thread, for an authentication that runs
// on a worker thread.
class DialogPasswordPrompt : public QObject, public PasswordPrompt
{
    Q_OBJECT
public:
    explicit DialogPasswordPrompt(QObject* parent = nullptr);
    // Ends a wait still running on a worker.
    ~DialogPasswordPrompt() override;

    // The window the dialog is modal to; none makes it modal to the whole application.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }

    // The window the dialog belongs to: a floating window the user is working in (Quick Access)
    // when it is active, so that the dialog shows above it; the main window otherwise.
    static QWidget* dialogParent(QWidget* mainWindow);

    bool askPassword(const QString& reason, const QString& notice, QByteArray& password) override;
    // Also ends the worker's wait when the main thread no longer runs its event loop (the
    // application going away), so that nobody waits for a dialog that will never show.
    void dismiss() override;

private:
    struct Request;

    bool runDialog(const QString& reason, const QString& notice, QByteArray& password);

    QPointer<QWidget> m_parentWindow;
    QPointer<PasswordDialog> m_dialog;
    std::mutex m_mutex;
    std::shared_ptr<Request> m_pending;
};
