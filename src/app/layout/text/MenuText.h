#pragma once

#include <QFont>
#include <QString>

// A name the user typed, as a menu or a picker lists it: cut with an ellipsis where it would make
// the menu wider than `maximumWidth`, so that a long name never stretches a menu across the screen.
namespace MenuText {

inline constexpr int maximumWidth = 320;

// `name` in `font`, at most `width` wide; a name of megabytes is measured only as far as the width
// could show it.
QString elided(const QString& name, const QFont& font, int width = maximumWidth);
// The same for a menu entry, where "&" would mark a shortcut: it is shown as typed.
QString entry(const QString& name, const QFont& font);

} // namespace MenuText
