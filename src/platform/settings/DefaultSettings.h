#pragma once

#include <QString>

class Settings;

// Keys of the user settings that have registered defaults.
namespace SettingsKey {
inline const QString autoLockSeconds = QStringLiteral("settings.security.autoLockSeconds");
inline const QString lockOnSleep = QStringLiteral("settings.security.lockOnSleep");
inline const QString lockOnWindowClose = QStringLiteral("settings.security.lockOnWindowClose");
inline const QString clipboardClearSeconds = QStringLiteral("settings.privacy.clipboardClearSeconds");
inline const QString hideFromScreenSharing = QStringLiteral("settings.privacy.hideFromScreenSharing");
inline const QString quickAccessShortcut = QStringLiteral("settings.privacy.quickAccessShortcut");
inline const QString showsMenuBarExtra = QStringLiteral("settings.general.showsMenuBarExtra");
inline const QString photosThumbnailSize = QStringLiteral("photos.thumbnailSize");
// Days before a document's expiry that a new document reminds of; 0 is none.
inline const QString defaultDocumentReminder = QStringLiteral("defaultDocumentReminder");
// Days after which the sidebar asks for a new backup; 0 is never.
inline const QString backupReminderDays = QStringLiteral("backup.reminderDays");
// When the last saved backup was made, as ISO 8601 text in UTC; absent before the first.
inline const QString backupLastBackupDate = QStringLiteral("backup.lastBackupDate");
// How many items that backup held.
inline const QString backupLastBackupItemCount = QStringLiteral("backup.lastBackupItemCount");
// This computer's identity on the device link, as upper-case identifier text; made on first use.
inline const QString linkDeviceID = QStringLiteral("link.deviceID");
} // namespace SettingsKey

// Registers the defaults that apply until the user chooses a value.
void registerDefaultSettings(Settings& settings);
