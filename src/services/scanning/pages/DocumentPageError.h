#pragma once

#include "common/Error.h"

// A page image that could not be turned into a page file: its bytes are no image, or JPEG encoding
// gave nothing. Sealing and file errors pass through as their own types.
class DocumentPageError : public Error
{
public:
    enum Code
    {
        fileWriteUnknown,
    };
    explicit DocumentPageError(Code code)
        : Error("DocumentPageError", code)
    {
    }

    QString localizedDescription() const override;
};
