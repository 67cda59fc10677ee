#pragma once

#include "app/kit/Appearance.h"

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QString>
#include <array>

// The brand colours. The four fixed colours are the same in both appearances; the named colours
// have a light and a dark variant, and read the current appearance unless a scheme is given.
class Palette
{
public:
    enum class Material
    {
        ultraThin,
        regular
    };

    static ColorScheme current() { return Appearance::shared().colorScheme(); }

    static const QColor& mint();
    static const QColor& accent();
    static const QColor& warning();
    static const QColor& danger();

    // "ScreenTop", "ScreenMiddle", "ScreenBottom", "CardSurface", "CardBorder", "OnAccent",
    // "ButtonStart", "ButtonEnd" and the interface accent "AccentColor". An unknown name is
    // fully transparent, so a missing colour draws nothing rather than failing.
    static QColor named(const QString& name, ColorScheme scheme = current());

    static std::array<QColor, 3> screenGradient(ColorScheme scheme = current());
    static QColor cardSurface(ColorScheme scheme = current());
    static QColor cardBorder(ColorScheme scheme = current());
    static QColor onAccent(ColorScheme scheme = current());
    // From "ButtonStart" at the top-left corner of `rect` to "ButtonEnd" at the bottom-right one.
    static QLinearGradient buttonGradient(const QRectF& rect, ColorScheme scheme = current());

    // The interface accent for focus and selection, a different colour from `accent()`.
    static QColor interfaceAccent(ColorScheme scheme = current());

    // `colour` with its opacity multiplied by `opacity`.
    static QColor withOpacity(QColor colour, qreal opacity);

    // Text colours; `primary` with an opacity gives the translucent fills and strokes of the kit.
    static QColor primary(ColorScheme scheme = current(), qreal opacity = 1.0);
    static QColor secondary(ColorScheme scheme = current());
    static QColor tertiary(ColorScheme scheme = current());

    // Without a backdrop blur, a material is a translucent fill over whatever lies behind it.
    static QColor material(Material kind, ColorScheme scheme = current());

    // A palette for standard widgets that matches the kit's surfaces.
    static QPalette standardPalette(ColorScheme scheme);
};
