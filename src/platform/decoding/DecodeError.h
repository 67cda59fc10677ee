#pragma once

#include "common/Error.h"

// Why an untrusted file gave nothing, where the user should hear why. A file that is simply no
// image or no PDF is not an error: the decoding functions give nothing for it.
class DecodeError : public Error
{
public:
    enum Code
    {
        // The decoder died, crashed or ran over its limits.
        failed,
        // A PDF that is encrypted with a password.
        needsPassword,
        // A picture with more pixels than any is decoded with.
        tooLarge,
    };
    explicit DecodeError(Code code)
        : Error("DecodeError", code)
    {
    }

    // As message() says it of "The file".
    QString localizedDescription() const override;
    // The file's name followed by " could not be read.", " needs a password." or " is too large to
    // be read.".
    QString message(const QString& name) const;
};
