#pragma once

#include "common/Error.h"

// Why the owner could not be authenticated. The codes keep the numbering that callers compare
// against: the three cancellations are silent, everything else is shown.
class OwnerAuthenticationError : public Error
{
public:
    enum Code
    {
        authenticationFailed = -1,
        userCancel = -2,
        systemCancel = -4,
        passcodeNotSet = -5,
        appCancel = -9,
        invalidContext = -10,
        notInteractive = -1004,
        // The system's authentication service could not be used at all.
        notAvailable = -1100,
    };

    explicit OwnerAuthenticationError(Code code)
        : Error("OwnerAuthenticationError", code)
    {
    }

    bool isCancellation() const { return code() == userCancel || code() == systemCancel || code() == appCancel; }

    QString localizedDescription() const override;
};
