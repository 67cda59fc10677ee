/*
 * Hands unlock requests to the lock service and puts the auto-lock setting and the lock shortcut
 * into words.
 */
#include "app/shell/lock/LockViewModel.h"

#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"
#include "vault/lifecycle/VaultLockService.h"

LockViewModel::LockViewModel(VaultLockService& lock, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_lock(lock)
    , m_settings(settings)
{
}

void LockViewModel::unlock()
{
    // Sent first, so directly connected listeners run before the service acts.
    emit unlockRequested();
    m_lock.unlock();
}

QString LockViewModel::autoLockSummary() const
{
    return autoLockSummary(m_settings.integer(SettingsKey::autoLockSeconds));
}

QString LockViewModel::autoLockSummary(qint64 seconds)
{
    // The special values 0 and -1 must be handled first; both are below 60 and would read as
    // seconds.
    if (seconds == 0)
        return tr("Locks when you switch apps");
    if (seconds == -1)
        return tr("Locks on sleep or %1").arg(lockShortcutText());
    // 45 gives "45 s" and 300 gives "5 min".
    const QString duration = seconds < 60 ? tr("%1 s").arg(seconds) : tr("%1 min").arg(seconds / 60);
    return tr("Auto-locks after %1 idle or on sleep").arg(duration);
}

QKeySequence LockViewModel::lockShortcut()
{
    return QKeySequence(Qt::META | Qt::CTRL | Qt::Key_L);
}

QString LockViewModel::lockShortcutText()
{
    return lockShortcut().toString(QKeySequence::NativeText);
}
