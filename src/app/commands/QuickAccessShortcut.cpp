/*
 * Maps each shortcut to its stored name and its modifiers, and reads the user's choice back from
 * the settings. Reading goes through the same names that rawValue gives, so the two directions
 * cannot drift apart.
 */
#include "app/commands/QuickAccessShortcut.h"

#include "platform/settings/DefaultSettings.h"
#include "platform/settings/Settings.h"

QString rawValue(QuickAccessShortcut shortcut)
{
    // These texts are what stored settings are matched against; changing one makes choices saved
    // under it fall back to the default.
    switch (shortcut) {
    case QuickAccessShortcut::optionShiftSpace:
        return QStringLiteral("optionShiftSpace");
    case QuickAccessShortcut::controlOptionSpace:
        return QStringLiteral("controlOptionSpace");
    case QuickAccessShortcut::controlShiftSpace:
        return QStringLiteral("controlShiftSpace");
    case QuickAccessShortcut::off:
        return QStringLiteral("off");
    }
    return {};
}

Qt::KeyboardModifiers quickAccessModifiers(QuickAccessShortcut shortcut)
{
    switch (shortcut) {
    case QuickAccessShortcut::optionShiftSpace:
        return Qt::AltModifier | Qt::ShiftModifier;
    case QuickAccessShortcut::controlOptionSpace:
        return Qt::ControlModifier | Qt::AltModifier;
    case QuickAccessShortcut::controlShiftSpace:
        return Qt::ControlModifier | Qt::ShiftModifier;
    case QuickAccessShortcut::off:
        break;
    }
    return {};
}

std::optional<QuickAccessShortcut> quickAccessShortcutFromRawValue(const QString& text)
{
    // Searches allQuickAccessShortcuts, so a shortcut left out of that array can be written but
    // never read back.
    for (QuickAccessShortcut shortcut : allQuickAccessShortcuts) {
        if (text == rawValue(shortcut))
            return shortcut;
    }
    return std::nullopt;
}

QuickAccessShortcut storedQuickAccessShortcut(const Settings& settings)
{
    const std::optional<QString> stored = settings.string(SettingsKey::quickAccessShortcut);
    // A missing setting and an unknown name both end at the default, while a stored "off" is
    // matched and stays off.
    return quickAccessShortcutFromRawValue(stored.value_or(QString())).value_or(QuickAccessShortcut::optionShiftSpace);
}
