#pragma once

#include "common/Error.h"

#include <QString>
#include <cstdint>

// The random source refused to give bytes; no password is made from anything weaker.
class PasswordGeneratorError : public Error
{
public:
    enum Code
    {
        randomSourceFailure,
    };
    explicit PasswordGeneratorError(Code code)
        : Error("PasswordGeneratorError", code)
    {
    }
};

// Random passwords for new logins, and a rough strength rating of any password.
class PasswordGenerator
{
public:
    // max(length, 4) characters with at least one lower-case letter, upper-case letter, digit and
    // symbol each; look-alike characters (l, I, O, 0, 1) never appear. Throws PasswordGeneratorError.
    static QString generate(int length);

    // 0 for the empty password, else 1 to 4 by estimated bits: under 36, under 60, under 80, more.
    static std::uint8_t strength(const QString& password);

    // "Weak", "Fair", "Good", "Strong"; the empty text for any other score.
    static QString strengthLabel(int score);
};
