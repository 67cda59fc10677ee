#pragma once

// What locking asks of the clipboard: forget any secret the application put there. The app's
// clipboard service implements it, so the vault needs nothing from the layers above.
class ClipboardClearing
{
public:
    virtual ~ClipboardClearing() = default;

    // Cancels the pending clear and empties the clipboard if it still holds our latest copy.
    virtual void clear() = 0;
};
