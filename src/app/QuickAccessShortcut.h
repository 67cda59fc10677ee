#pragma once

#include <QString>
#include <optional>

class Settings;

// The global key combination that opens Quick Access, or none.
enum class QuickAccessShortcut
{
    optionShiftSpace,
    controlOptionSpace,
    controlShiftSpace,
    off,
};

// The stored names; never translated.
QString rawValue(QuickAccessShortcut shortcut);
std::optional<QuickAccessShortcut> quickAccessShortcutFromRawValue(const QString& text);
// The user's choice; a stored text that names no shortcut counts as the default, Alt+Shift+Space.
QuickAccessShortcut storedQuickAccessShortcut(const Settings& settings);
