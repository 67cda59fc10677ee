/*
 * Settles on a light or dark scheme from three sources, an override first, then the portal's
 * answer, then the application palette, and tells listeners when the outcome changes. The
 * constructor takes the first readings; later ones arrive through the event filter and the
 * portal's signal. These, like the setters, go through update(), which compares the results before
 * and after, so a change hidden by a stronger source emits nothing. Once the palette is being set
 * from here, it is no longer read as a source.
 */
#include "app/kit/Appearance.h"

#include "app/kit/Palette.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// A running portal answers at once; this only bounds a hung one, so start-up never waits long.
constexpr int portalTimeoutMs = 250;

// The portal wraps the value in one variant, older versions in two.
QVariant unwrap(QVariant value)
{
    // At most four layers come off. A value wrapped deeper stays a QDBusVariant, which does not
    // convert to a number and so counts as no preference.
    for (int depth = 0;
         depth < 4 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

Appearance::Appearance(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (qGuiApp) {
        m_paletteScheme = schemeFromPalette(QGuiApplication::palette());
        qGuiApp->installEventFilter(this);
    }
    if (m_bus.isConnected()) {
        // Subscribed before the first read, so that a change made between the two still arrives as
        // a signal.
        m_bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(portalSettingChanged(QDBusMessage)));
        readPortal();
    }
}

Appearance& Appearance::shared()
{
    // Owned by qApp and deleted with it, so the reference must not be used once the application
    // object is gone.
    static Appearance* instance = new Appearance(QDBusConnection::sessionBus(), qApp);
    return *instance;
}

ColorScheme Appearance::colorScheme() const
{
    if (m_override)
        return *m_override;
    if (m_portalScheme)
        return *m_portalScheme;
    return m_paletteScheme;
}

void Appearance::setReduceTransparency(bool on)
{
    update([&] { m_reduceTransparency = on; });
}

void Appearance::setReduceMotion(bool on)
{
    update([&] { m_reduceMotion = on; });
}

void Appearance::setColorSchemeOverride(std::optional<ColorScheme> scheme)
{
    update([&] { m_override = scheme; });
}

void Appearance::applyToApplication()
{
    // Set before the palette: setPalette raises ApplicationPaletteChange, and the event filter
    // would otherwise take this palette for the desktop's preference.
    m_appliesPalette = true;
    if (qGuiApp)
        QGuiApplication::setPalette(Palette::standardPalette(colorScheme()));
}

std::optional<ColorScheme> Appearance::schemeFromPortalValue(const QVariant& value)
{
    const QVariant inner = unwrap(value);
    bool ok = false;
    const uint preference = inner.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (preference == 1)
        return ColorScheme::dark;
    if (preference == 2)
        return ColorScheme::light;
    return std::nullopt;
}

ColorScheme Appearance::schemeFromPalette(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // A window darker than its text means dark; equal lightness counts as light.
    return window.lightnessF() < text.lightnessF() ? ColorScheme::dark : ColorScheme::light;
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange && !m_appliesPalette) {
        const ColorScheme scheme = schemeFromPalette(QGuiApplication::palette());
        update([&] { m_paletteScheme = scheme; });
    }
    return QObject::eventFilter(watched, event);
}

void Appearance::portalSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3 || arguments[0].toString() != appearanceGroup || arguments[1].toString() != colorSchemeKey)
        return;
    const std::optional<ColorScheme> scheme = schemeFromPortalValue(arguments[2]);
    // A value that states no preference empties the portal's scheme, so the palette decides again.
    update([&] { m_portalScheme = scheme; });
}

void Appearance::readPortal()
{
    // Never start a portal just to ask: without a running one the palette decides.
    QDBusConnectionInterface* busInterface = m_bus.interface();
    if (!busInterface || !busInterface->isServiceRegistered(portalService).value())
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    // Assigned without update(): this runs only from the constructor, before anyone can have
    // connected to changed().
    m_portalScheme = schemeFromPortalValue(reply.arguments().constFirst());
}

void Appearance::update(std::function<void()> change)
{
    const ColorScheme schemeBefore = colorScheme();
    const bool reduceBefore = m_reduceTransparency;
    const bool motionBefore = m_reduceMotion;
    change();
    // Under a dark override, a portal switch to light ends here, since colorScheme() stays dark;
    // the new portal value is kept and counts once the override is lifted.
    if (colorScheme() == schemeBefore && m_reduceTransparency == reduceBefore && m_reduceMotion == motionBefore)
        return;
    // The palette is replaced before the signal, so listeners that read it already see the new
    // one.
    if (m_appliesPalette && colorScheme() != schemeBefore && qGuiApp)
        QGuiApplication::setPalette(Palette::standardPalette(colorScheme()));
    emit changed();
}
