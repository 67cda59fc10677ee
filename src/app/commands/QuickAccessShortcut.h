#pragma once

#include <QString>
#include <Qt>
#include <array>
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

inline constexpr std::array allQuickAccessShortcuts { QuickAccessShortcut::optionShiftSpace,
                                                      QuickAccessShortcut::controlOptionSpace,
                                                      QuickAccessShortcut::controlShiftSpace,
                                                      QuickAccessShortcut::off };

// Every shortcut is Space with two modifiers; Option is Alt and Control is Ctrl. `off` has none.
inline constexpr Qt::Key quickAccessKey = Qt::Key_Space;
Qt::KeyboardModifiers quickAccessModifiers(QuickAccessShortcut shortcut);

// The stored names; never translated.
QString rawValue(QuickAccessShortcut shortcut);
std::optional<QuickAccessShortcut> quickAccessShortcutFromRawValue(const QString& text);
// The user's choice; a stored text that names no shortcut counts as the default, Alt+Shift+Space.
QuickAccessShortcut storedQuickAccessShortcut(const Settings& settings);
