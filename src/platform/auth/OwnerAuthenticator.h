#pragma once

#include <QString>
#include <functional>

class AuthenticationContext;

// Proves that the person at the computer is the account's owner.
class OwnerAuthenticator
{
public:
    virtual ~OwnerAuthenticator() = default;

    // Whether the owner can authenticate at all, that is whether the account has a login password.
    // Never prompts and never counts as a login attempt.
    virtual bool canAuthenticate() = 0;
    // Asks the owner with `reason` shown and blocks the calling thread until they answered; call it
    // off the main thread. On success `context` is authenticated; otherwise throws
    // OwnerAuthenticationError (userCancel when dismissed, authenticationFailed after wrong answers,
    // appCancel when the context was invalidated meanwhile).
    virtual void authenticate(AuthenticationContext& context, const QString& reason) = 0;

protected:
    static void markAuthenticated(AuthenticationContext& context);
    // `dismiss` runs when the context is invalidated while the prompt is showing; pass nullptr once
    // the prompt is gone.
    static void setPromptDismissal(AuthenticationContext& context, std::function<void()> dismiss);
};
