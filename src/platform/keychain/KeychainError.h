#pragma once

#include "common/Error.h"
#include "platform/keychain/Keychain.h"

// A keychain call that did not succeed; the code is the status it reported.
class KeychainError : public Error
{
public:
    enum Code
    {
        unknown = 0,
        userCanceled = static_cast<int>(KeychainStatus::userCanceled),
        authFailed = static_cast<int>(KeychainStatus::authFailed),
        duplicateItem = static_cast<int>(KeychainStatus::duplicateItem),
        itemNotFound = static_cast<int>(KeychainStatus::itemNotFound),
        interactionNotAllowed = static_cast<int>(KeychainStatus::interactionNotAllowed),
        internalFailure = static_cast<int>(KeychainStatus::internalFailure),
        missingEntitlement = static_cast<int>(KeychainStatus::missingEntitlement),
    };

    explicit KeychainError(KeychainStatus status)
        : Error("KeychainError", static_cast<int>(status))
    {
    }
    explicit KeychainError(Code code)
        : Error("KeychainError", code)
    {
    }

    QString localizedDescription() const override;
};
