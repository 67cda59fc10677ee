#pragma once

#include "common/Error.h"

// Why an untrusted file gave nothing, where the user should hear why. A file that is simply no
// image or no PDF is not an error: the decoding functions give nothing for it.
class DecodeError : public Error
{
public:
    enum Code
    {
        // The decoder could not start, crashed or was stopped.
        failed,
        // A PDF that is encrypted with a password.
        needsPassword,
        // A picture with more pixels than any is decoded with.
        tooLarge,
        // The decoder ran over its time, or the memory it is allowed: the file may be sound.
        timedOut,
        outOfMemory,
    };
    explicit DecodeError(Code code)
        : Error("DecodeError", code)
    {
    }

    // As message() says it of "The file".
    QString localizedDescription() const override;
    // The file's name followed by " could not be read.", " needs a password.", " is too large to
    // be read.", " could not be read in time." or " could not be read within the memory allowed.".
    QString message(const QString& name) const;
};
