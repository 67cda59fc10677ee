#pragma once

#include <QObject>

// Moments at which the vault may have to lock, or timers must catch up, delivered on the main thread.
class SystemEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The computer is about to suspend.
    void willSleep();
    // The computer resumed from a suspend; timers stood still meanwhile.
    void didWake();
    // The screen saver came on (the screens are going dark).
    void screensDidSleep();
    // The login session was locked.
    void screenIsLocked();
    // The application stopped being the active one.
    void didResignActive();
};
