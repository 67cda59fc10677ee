/*
 * Builds cancelled outcomes, whose kind is simply the struct's default, and wipes the three secret
 * texts while leaving the kind and the error fields as they were.
 */
#include "autofill-host/HostOutcome.h"

#include "autofill-extension/CredentialProviderExtension.h"
#include "common/SecureWipe.h"

void HostOutcome::wipe()
{
    secureWipe(user);
    secureWipe(password);
    secureWipe(code);
}

HostOutcome HostOutcome::cancelled(const QString& domain, int code)
{
    HostOutcome outcome;
    outcome.errorDomain = domain;
    outcome.errorCode = code;
    return outcome;
}

HostOutcome HostOutcome::userCanceled()
{
    return cancelled(QLatin1String(ExtensionError::domain), ExtensionError::userCanceled);
}
