#pragma once

#include "common/Error.h"
#include "platform/credentialidentities/CredentialIdentityStore.h"

#include <optional>

// An AutoFill host that the test turns on and off, remembering what it was last given.
class FakeCredentialIdentityStore : public CredentialIdentityStore
{
public:
    bool isEnabled() override { return enabled; }

    void replaceCredentialIdentities(const QList<CredentialIdentity>& list) override
    {
        ++replaceCount;
        if (failReplace)
            throw Error("FakeCredentialIdentityStore", 1);
        identities = list;
    }

    void removeAllCredentialIdentities() override
    {
        ++removeAllCount;
        if (failReplace)
            throw Error("FakeCredentialIdentityStore", 1);
        identities = QList<CredentialIdentity>();
    }

    bool requestToTurnOn() override
    {
        ++requestCount;
        enabled = grantsRequest;
        return enabled;
    }

    bool enabled = false;
    bool grantsRequest = false;
    bool failReplace = false;
    int replaceCount = 0;
    int removeAllCount = 0;
    int requestCount = 0;
    // Null until the first replace or removal.
    std::optional<QList<CredentialIdentity>> identities;
};
