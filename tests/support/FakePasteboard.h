#pragma once

#include "platform/pasteboard/Pasteboard.h"

#include <optional>

// An in-memory clipboard that another application can write to as well.
class FakePasteboard : public Pasteboard
{
public:
    void writeConcealedText(const QString& text) override
    {
        contents = text;
        concealed = true;
        ++count;
    }
    void clearContents() override
    {
        contents.reset();
        ++count;
        ++clears;
    }
    qint64 changeCount() const override { return count; }

    void otherApplicationCopies(const QString& text)
    {
        contents = text;
        concealed = false;
        ++count;
    }

    std::optional<QString> contents;
    bool concealed = false;
    qint64 count = 0;
    int clears = 0;
};
