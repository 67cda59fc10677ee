#pragma once

#include <QObject>

// The application-wide notices about the vault that any part of the program may observe.
// Main thread.
class VaultEvents : public QObject
{
    Q_OBJECT
public:
    static VaultEvents& shared();

signals:
    // Before a lock clears the vault key from memory: the last moment to seal what waits to be
    // saved. Observers must finish synchronously.
    void vaultWillLock();
    // After every lock that found the vault not locked.
    void vaultDidLock();
    // After every successful unlock.
    void vaultDidUnlock();
    // After new audio lists were written from outside the audio library (a restore).
    void audioLibraryDidChange();

private:
    VaultEvents() = default;
};
