#pragma once

#include "platform/credentialidentities/CredentialIdentity.h"

#include <QList>

// The place where this application registers its AutoFill suggestions with the AutoFill host, and
// where it learns whether the host has this application turned on as a credential provider.
// Main thread, except where said.
class CredentialIdentityStore
{
public:
    virtual ~CredentialIdentityStore() = default;

    // Whether the host has this application's AutoFill turned on.
    virtual bool isEnabled() = 0;
    // Replaces every suggestion of this application with `identities`; throws an Error on failure,
    // leaving the earlier list in place.
    virtual void replaceCredentialIdentities(const QList<CredentialIdentity>& identities) = 0;
    // Removes every suggestion of this application; throws an Error on failure.
    virtual void removeAllCredentialIdentities() = 0;
    // Asks the host to turn this application's AutoFill on; the answer is whether it is on now.
    // Blocks while the host asks the user: call it off the main thread.
    virtual bool requestToTurnOn() = 0;
};
