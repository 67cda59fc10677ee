#pragma once

#include "platform/auth/PasswordPrompt.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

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
class AutoFillPasswordPrompt : public QObject, public PasswordPrompt
{
    Q_OBJECT
public:
    explicit AutoFillPasswordPrompt(QObject* parent = nullptr);
    // Ends a wait still running on a worker.
    ~AutoFillPasswordPrompt() override;

    // The window the dialog is modal to; none makes it modal to the whole application.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }

    bool askPassword(const QString& reason, const QString& notice, QByteArray& password) override;
    // Also ends the worker's wait when the main thread no longer runs its event loop.
    void dismiss() override;
    // Dismisses the prompt and answers every later question as cancelled, so that a worker still
    // on its way to the prompt never waits for a main thread that waits for it.
    void close();

private:
    struct Request;

    bool runDialog(const QString& reason, const QString& notice, QByteArray& password);

    QPointer<QWidget> m_parentWindow;
    QPointer<AutoFillPasswordDialog> m_dialog;
    std::mutex m_mutex;
    std::shared_ptr<Request> m_pending;
    bool m_closed = false;
};
