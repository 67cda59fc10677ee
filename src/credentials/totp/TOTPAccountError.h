#pragma once

#include "common/Error.h"

// Why an otpauth URI or a setup key could not be read. The cases carry no user text: each screen
// that reads an account says in its own words what went wrong.
class TOTPAccountError : public Error
{
public:
    enum Code
    {
        notAnOTPAuthURI,
        unsupportedType,
        missingSecret,
        invalidSecret,
        unsupportedAlgorithm,
        unsupportedDigits,
        invalidPeriod,
    };
    explicit TOTPAccountError(Code code)
        : Error("TOTPAccountError", code)
    {
    }
};
