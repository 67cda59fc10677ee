#pragma once

#include <QByteArray>
#include <QString>

// Asks the owner for their login password; the user interface behind owner authentication.
class PasswordPrompt
{
public:
    virtual ~PasswordPrompt() = default;

    // Shows `reason` (what the password is for) and `notice` (empty on the first try, else what
    // went wrong) and blocks until answered. Called off the main thread. Returns false when the
    // user cancelled or the prompt was dismissed; otherwise the UTF-8 password is in `password`,
    // which the caller wipes.
    virtual bool askPassword(const QString& reason, const QString& notice, QByteArray& password) = 0;
    // Dismisses a prompt that is showing, as if cancelled. Any thread.
    virtual void dismiss() = 0;
};
