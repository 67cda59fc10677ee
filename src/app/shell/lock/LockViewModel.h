#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

class Settings;
class VaultLockService;

// What the lock screen shows and does: every fact comes from the lock service, every action goes
// through its unlock. Main thread only.
class LockViewModel : public QObject
{
    Q_OBJECT
public:
    explicit LockViewModel(VaultLockService& lock, Settings& settings, QObject* parent = nullptr);

    VaultLockService& lock() const { return m_lock; }

    // Starts an unlock, or creates the vault when none exists yet; the lock service ignores it
    // while one is running. The outcome shows in the lock service's state and error message.
    void unlock();

    // One line on the auto-lock setting, read afresh on every call.
    QString autoLockSummary() const;
    static QString autoLockSummary(qint64 seconds);

    // The key combination of the lock command, as the desktop writes it.
    static QKeySequence lockShortcut();
    static QString lockShortcutText();

signals:
    // Each time the screen asks the lock service to unlock.
    void unlockRequested();

private:
    VaultLockService& m_lock;
    Settings& m_settings;
};
