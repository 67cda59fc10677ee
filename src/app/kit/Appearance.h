#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QVariant>
#include <functional>
#include <optional>

enum class ColorScheme
{
    light,
    dark
};

// The light or dark appearance the windows draw in, and whether to reduce transparency. The
// desktop's colour-scheme preference comes from the settings portal when one answers; otherwise
// the lightness of the application palette decides. Main thread only.
class Appearance : public QObject
{
    Q_OBJECT
public:
    // Reads the preference from the portal on `bus`, if that bus is connected and the portal runs.
    explicit Appearance(const QDBusConnection& bus, QObject* parent = nullptr);

    // The process-wide instance on the session bus, made on first use (after the QGuiApplication).
    static Appearance& shared();

    ColorScheme colorScheme() const;
    bool isDark() const { return colorScheme() == ColorScheme::dark; }

    // Linux desktops have no such accessibility setting: off unless the application turns it on.
    bool reduceTransparency() const { return m_reduceTransparency; }
    void setReduceTransparency(bool on);
    // The same for reduced motion: animations that only decorate stay still while it is on.
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool on);

    // Forces a scheme regardless of the desktop (tests, screenshots); none follows the desktop again.
    void setColorSchemeOverride(std::optional<ColorScheme> scheme);

    // Keeps the application palette in step with the scheme, so that standard widgets match the
    // kit's surfaces. From then on the palette no longer counts as the desktop's preference.
    void applyToApplication();

    // The portal's value: 1 prefers dark, 2 prefers light, anything else states no preference.
    static std::optional<ColorScheme> schemeFromPortalValue(const QVariant& value);
    static ColorScheme schemeFromPalette(const QPalette& palette);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void portalSettingChanged(const QDBusMessage& message);

private:
    void readPortal();
    void update(std::function<void()> change);

    QDBusConnection m_bus;
    std::optional<ColorScheme> m_portalScheme;
    std::optional<ColorScheme> m_override;
    ColorScheme m_paletteScheme = ColorScheme::light;
    bool m_reduceTransparency = false;
    bool m_reduceMotion = false;
    bool m_appliesPalette = false;
};
