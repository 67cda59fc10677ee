/*
 * Resolves each colour from the scheme it is given and keeps no state beyond constants built on
 * first use. Surface and button colours go through one table keyed by name, where `named` picks
 * the variant, while text colours are a single base colour per scheme at different opacities.
 * `standardPalette` combines these with literals of its own to colour Qt's standard widgets.
 */
#include "app/kit/Palette.h"

#include <QHash>

namespace {

// The table fills this by position, so light must stay before dark.
struct Variants
{
    QColor light;
    QColor dark;
};

// Channels run from 0 to 255 but opacity is a fraction: 0.09 becomes an alpha of about 23 out of
// 255.
QColor rgba(int red, int green, int blue, qreal opacity = 1.0)
{
    QColor color(red, green, blue);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

const QHash<QString, Variants>& namedColours()
{
    // White text on the button gradient must stay readable, so its ends are deep enough in both.
    static const QHash<QString, Variants> table {
        { QStringLiteral("ScreenTop"), { rgba(0xF6, 0xF8, 0xFA), rgba(0x1A, 0x1E, 0x23) } },
        { QStringLiteral("ScreenMiddle"), { rgba(0xEF, 0xF3, 0xF6), rgba(0x14, 0x17, 0x1B) } },
        { QStringLiteral("ScreenBottom"), { rgba(0xE7, 0xEE, 0xF2), rgba(0x0F, 0x11, 0x14) } },
        { QStringLiteral("CardSurface"), { rgba(0xFF, 0xFF, 0xFF), rgba(0x22, 0x26, 0x2B) } },
        { QStringLiteral("CardBorder"), { rgba(0, 0, 0, 0.09), rgba(0xFF, 0xFF, 0xFF, 0.11) } },
        { QStringLiteral("OnAccent"), { rgba(0xFF, 0xFF, 0xFF), rgba(0xFF, 0xFF, 0xFF) } },
        { QStringLiteral("ButtonStart"), { rgba(0x0E, 0x8C, 0x74), rgba(0x0E, 0x86, 0x6F) } },
        { QStringLiteral("ButtonEnd"), { rgba(0x14, 0x78, 0xA3), rgba(0x17, 0x80, 0xAD) } },
        { QStringLiteral("AccentColor"), { rgba(0x0A, 0x6C, 0xD4), rgba(0x3D, 0x9B, 0xFF) } },
    };
    return table;
}

// Takes fractions of 1 for the channels, unlike `rgba`, and the result is fully opaque.
QColor srgb(float red, float green, float blue)
{
    return QColor::fromRgbF(red, green, blue, 1.0f);
}

} // namespace

// The colour is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QColor& Palette::mint()
{
    static const QColor colour = srgb(0.08f, 0.73f, 0.56f);
    return colour;
}

const QColor& Palette::accent()
{
    static const QColor colour = srgb(0.10f, 0.72f, 0.84f);
    return colour;
}

const QColor& Palette::warning()
{
    static const QColor colour = srgb(1.00f, 0.68f, 0.10f);
    return colour;
}

const QColor& Palette::danger()
{
    static const QColor colour = srgb(1.00f, 0.37f, 0.34f);
    return colour;
}

QColor Palette::named(const QString& name, ColorScheme scheme)
{
    // Both calls return the same static table, so comparing the iterator with its end is valid.
    // The lookup is case-sensitive.
    const auto found = namedColours().constFind(name);
    if (found == namedColours().constEnd())
        return QColor(Qt::transparent);
    return scheme == ColorScheme::dark ? found->dark : found->light;
}

std::array<QColor, 3> Palette::screenGradient(ColorScheme scheme)
{
    return { named(QStringLiteral("ScreenTop"), scheme), named(QStringLiteral("ScreenMiddle"), scheme),
             named(QStringLiteral("ScreenBottom"), scheme) };
}

QColor Palette::cardSurface(ColorScheme scheme)
{
    return named(QStringLiteral("CardSurface"), scheme);
}

QColor Palette::cardBorder(ColorScheme scheme)
{
    return named(QStringLiteral("CardBorder"), scheme);
}

QColor Palette::onAccent(ColorScheme scheme)
{
    return named(QStringLiteral("OnAccent"), scheme);
}

QColor Palette::withOpacity(QColor colour, qreal opacity)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QLinearGradient Palette::buttonGradient(const QRectF& rect, ColorScheme scheme)
{
    // The end points are absolute coordinates, so the gradient fits only this rectangle; a shape
    // that moves or resizes needs a new one.
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, named(QStringLiteral("ButtonStart"), scheme));
    gradient.setColorAt(1.0, named(QStringLiteral("ButtonEnd"), scheme));
    return gradient;
}

QColor Palette::interfaceAccent(ColorScheme scheme)
{
    return named(QStringLiteral("AccentColor"), scheme);
}

QColor Palette::primary(ColorScheme scheme, qreal opacity)
{
    QColor colour = scheme == ColorScheme::dark ? rgba(0xEC, 0xEF, 0xF2) : rgba(0x1B, 0x1F, 0x24);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QColor Palette::secondary(ColorScheme scheme)
{
    // The text stays translucent, so it takes on some of whatever surface lies behind it.
    return primary(scheme, scheme == ColorScheme::dark ? 0.62 : 0.58);
}

QColor Palette::tertiary(ColorScheme scheme)
{
    return primary(scheme, 0.32);
}

QColor Palette::material(Material kind, ColorScheme scheme)
{
    // Regular lets 6% of the background through in both schemes; the other kind lets through 38%
    // in dark and 30% in light.
    const bool regular = kind == Material::regular;
    if (scheme == ColorScheme::dark)
        return regular ? rgba(0x2C, 0x31, 0x37, 0.94) : rgba(0x2A, 0x2F, 0x35, 0.62);
    return regular ? rgba(0xFA, 0xFB, 0xFC, 0.94) : rgba(0xFF, 0xFF, 0xFF, 0.70);
}

QPalette Palette::standardPalette(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    // Window and base repeat the "ScreenTop" and "CardSurface" values as literals, so a change to
    // those table entries has to be made here too.
    const QColor window = dark ? rgba(0x1A, 0x1E, 0x23) : rgba(0xF6, 0xF8, 0xFA);
    const QColor base = dark ? rgba(0x22, 0x26, 0x2B) : rgba(0xFF, 0xFF, 0xFF);
    const QColor alternate = dark ? rgba(0x27, 0x2C, 0x32) : rgba(0xF1, 0xF4, 0xF7);
    const QColor button = dark ? rgba(0x2C, 0x31, 0x37) : rgba(0xEE, 0xF1, 0xF4);
    const QColor text = primary(scheme);
    // Opaque, unlike `tertiary`, and used for placeholder text as well as disabled text.
    const QColor disabledText = dark ? rgba(0x7A, 0x80, 0x87) : rgba(0x9A, 0xA0, 0xA6);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, alternate);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, interfaceAccent(scheme));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, interfaceAccent(scheme));
    // From Light to Shadow the roles go from lightest to darkest in both schemes; styles draw
    // raised and sunken edges from them, so the order must hold.
    palette.setColor(QPalette::Light, dark ? rgba(0x3A, 0x40, 0x47) : Qt::white);
    palette.setColor(QPalette::Midlight, dark ? rgba(0x33, 0x38, 0x3E) : rgba(0xE3, 0xE7, 0xEB));
    palette.setColor(QPalette::Mid, dark ? rgba(0x25, 0x29, 0x2E) : rgba(0xC4, 0xCA, 0xD0));
    palette.setColor(QPalette::Dark, dark ? rgba(0x10, 0x12, 0x15) : rgba(0xA0, 0xA6, 0xAC));
    palette.setColor(QPalette::Shadow, Qt::black);
    // This has to come after the calls above: setColor without a group writes the active, inactive
    // and disabled groups together and would overwrite these disabled colours.
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}
