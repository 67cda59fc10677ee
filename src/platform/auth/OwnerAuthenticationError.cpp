/*
 * Turns an authentication error code into the sentence shown to the user. The cancellations have
 * texts too, although isCancellation() lets callers stay silent about them.
 */
#include "platform/auth/OwnerAuthenticationError.h"

QString OwnerAuthenticationError::localizedDescription() const
{
    switch (code()) {
    case authenticationFailed:
        return QStringLiteral("Your login password was not accepted.");
    case userCancel:
        return QStringLiteral("Authentication was canceled by the user.");
    case systemCancel:
        return QStringLiteral("Authentication was canceled by the system.");
    case passcodeNotSet:
        return QStringLiteral("No login password is set for your account.");
    case appCancel:
        return QStringLiteral("Authentication was canceled by the application.");
    case invalidContext:
        return QStringLiteral("The authentication is no longer valid.");
    case notInteractive:
        return QStringLiteral("Authentication needs to ask for your password, which is not allowed here.");
    // Covers notAvailable and every code without a case of its own, so the text is never empty.
    default:
        return QStringLiteral("Your login password cannot be checked on this computer.");
    }
}
