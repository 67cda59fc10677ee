#pragma once

#include "platform/auth/OwnerAuthenticator.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

class PasswordPrompt;

// Owner authentication through PAM for the user who runs this process, with the password asked
// by our own prompt.
class PamOwnerAuthenticator : public OwnerAuthenticator
{
public:
    // What the system's account database says about the login password.
    enum class LoginPassword
    {
        usable,
        none,
        locked,
        unknown,
    };

    struct Options
    {
        // The PAM service; systems without a file of that name use their "other" service.
        QString service = QStringLiteral("moravelle");
        // Answers the user may give before the authentication fails; each is one deliberate entry.
        int maxAttempts = 3;
        std::function<LoginPassword()> loginPasswordStatus = &PamOwnerAuthenticator::readLoginPasswordStatus;
    };

    explicit PamOwnerAuthenticator(PasswordPrompt& prompt);
    PamOwnerAuthenticator(PasswordPrompt& prompt, Options options);

    // True unless the account database says the account has no password or a locked one.
    bool canAuthenticate() override;
    void authenticate(AuthenticationContext& context, const QString& reason) override;

    // The login name of the process owner; never taken from input or the environment.
    static QString processOwnerName();
    // The status the `passwd -S` tool reports for the process owner, read without any prompt.
    static LoginPassword readLoginPasswordStatus();
    // Reads one `passwd -S` line ("name P 2024-01-01 0 99999 7 -1") for `user`.
    static LoginPassword parsePasswdStatus(QByteArrayView line, const QString& user);

private:
    PasswordPrompt& m_prompt;
    Options m_options;
};
