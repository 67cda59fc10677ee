/*
 * Translates shortcuts to and from their stored text. Reading compares the text with what
 * rawValue() gives, so each name is written once.
 */
#include "app/QuickAccessShortcut.h"

#include "app/DefaultSettings.h"
#include "platform/settings/Settings.h"

#include <array>

QString rawValue(QuickAccessShortcut shortcut)
{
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

std::optional<QuickAccessShortcut> quickAccessShortcutFromRawValue(const QString& text)
{
    // A new enumerator must be listed here too, or its stored name would read as unknown.
    constexpr std::array all { QuickAccessShortcut::optionShiftSpace, QuickAccessShortcut::controlOptionSpace,
                               QuickAccessShortcut::controlShiftSpace, QuickAccessShortcut::off };
    for (QuickAccessShortcut shortcut : all) {
        if (text == rawValue(shortcut))
            return shortcut;
    }
    return std::nullopt;
}

QuickAccessShortcut storedQuickAccessShortcut(const Settings& settings)
{
    const std::optional<QString> stored = settings.string(SettingsKey::quickAccessShortcut);
    // Missing text becomes an empty string, which matches no name and gives the default. "off" is
    // a known name, so it is kept.
    return quickAccessShortcutFromRawValue(stored.value_or(QString())).value_or(QuickAccessShortcut::optionShiftSpace);
}
