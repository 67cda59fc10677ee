#include "platform/settings/DefaultSettings.h"

#include "platform/settings/Settings.h"

void registerDefaultSettings(Settings& settings)
{
    settings.registerDefaults({
        { SettingsKey::autoLockSeconds, 300 },
        { SettingsKey::lockOnSleep, true },
        { SettingsKey::lockOnWindowClose, false },
        { SettingsKey::clipboardClearSeconds, 60 },
        { SettingsKey::hideFromScreenSharing, true },
        { SettingsKey::quickAccessShortcut, QStringLiteral("optionShiftSpace") },
        { SettingsKey::showsMenuBarExtra, true },
        { SettingsKey::photosThumbnailSize, 150.0 },
        { SettingsKey::defaultDocumentReminder, 0 },
        { SettingsKey::backupReminderDays, 30 },
    });
}
