#pragma once

#include <QString>

// The system clipboard as the clipboard service needs it.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // Replaces the contents with `text`, marked as a secret so that clipboard managers that
    // honour the marker neither show nor keep it.
    virtual void writeConcealedText(const QString& text) = 0;
    // Empties the clipboard (and the selection, when this application owns it).
    virtual void clearContents() = 0;
    // Grows whenever the contents change, by this application or any other.
    virtual qint64 changeCount() const = 0;
};
