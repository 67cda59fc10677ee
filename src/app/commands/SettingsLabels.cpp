/*
 * Turns delays in seconds into translated picker texts, with special values tested before the
 * general wording.
 */
#include "app/commands/SettingsLabels.h"

#include <QCoreApplication>

QString autoLockLabel(qint64 seconds)
{
    if (seconds == -1)
        return QCoreApplication::translate("Settings", "Never");
    if (seconds == 0)
        return QCoreApplication::translate("Settings", "Immediately");
    // Must come before the next test, which would give 60 the plural. There, 300 becomes 300 / 60
    // = 5, "After 5 Minutes".
    if (seconds == 60)
        return QCoreApplication::translate("Settings", "After 1 Minute");
    if (seconds > 59)
        return QCoreApplication::translate("Settings", "After %1 Minutes").arg(seconds / 60);
    return QCoreApplication::translate("Settings", "After %1 Seconds").arg(seconds);
}

QString clipboardClearLabel(qint64 seconds)
{
    if (seconds == 0)
        return QCoreApplication::translate("Settings", "Never");
    return QCoreApplication::translate("Settings", "After %1 Seconds").arg(seconds);
}
