#pragma once

#include <QObject>

// One key combination taken for this process from the whole desktop: its presses reach us whichever
// window has the focus. Main thread only.
class KeyGrab : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes `key` with exactly `modifiers` (Shift, Control, Alt, Meta), giving back any earlier
    // combination first. False when the desktop refused it (another program holds it, or the display
    // server grants no grabs); nothing is held then.
    virtual bool grab(Qt::Key key, Qt::KeyboardModifiers modifiers) = 0;
    // Gives back the combination, if one is held.
    virtual void release() = 0;

signals:
    // Once per press of the held combination; a key held down does not repeat it.
    void pressed();
};
