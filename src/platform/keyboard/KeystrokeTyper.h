#pragma once

#include <QStringView>

// Types into whichever window has the keyboard focus, as if the user pressed the keys. What is typed
// is often a secret: implementations keep no copy and never log it. Main thread only.
class KeystrokeTyper
{
public:
    virtual ~KeystrokeTyper() = default;

    // Whether this desktop lets a program type for the user at all.
    virtual bool isAvailable() = 0;
    // Whether every character of `text` can be typed on the keyboard as it is now.
    virtual bool canType(QStringView text) = 0;
    // Presses and releases the keys of `text`, one character after another. False with nothing typed
    // when some character cannot be typed; false part-way when the keyboard failed meanwhile.
    virtual bool type(QStringView text) = 0;
    virtual bool typeTab() = 0;
    // Whether a modifier key (Shift, Control, Alt, Super, ...) is held down now, as the keys of the
    // shortcut that started us may still be.
    virtual bool modifierKeysHeld() = 0;
};
