#include "support/PortalSettingsMock.h"

#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QUuid>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

} // namespace

PortalSettingsMock::PortalSettingsMock() = default;

PortalSettingsMock::~PortalSettingsMock() = default;

QString PortalSettingsMock::startBus()
{
    m_bus = std::make_unique<PrivateBus>();
    if (!m_bus->isRunning())
        return m_bus->error;
    m_connectionName = QStringLiteral("portal-mock-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!m_bus->connection(m_connectionName).isConnected())
        return QStringLiteral("cannot connect to the private bus");
    return {};
}

QString PortalSettingsMock::startPortal(uint colorScheme)
{
    if (!m_bus || !m_bus->isRunning())
        return QStringLiteral("the bus is not running");
    const QProcess* portal = m_bus->startDbusmock({ service, objectPath, settingsInterface });
    if (!portal)
        return QStringLiteral("the portal mock did not start");
    if (!PrivateBus::waitForService(connection(), service, 20000, portal))
        return QStringLiteral("the portal mock did not appear on the bus");
    return addReadMethod(colorScheme);
}

QString PortalSettingsMock::addReadMethod(uint colorScheme)
{
    // The portal's answer is a variant holding a variant with the number.
    QDBusMessage add = QDBusMessage::createMethodCall(service, objectPath, mockInterface, QStringLiteral("AddMethod"));
    add << settingsInterface << QStringLiteral("Read") << QStringLiteral("ss") << QStringLiteral("v")
        << QStringLiteral("ret = dbus.UInt32(%1, variant_level=1)").arg(colorScheme);
    const QDBusMessage reply = connection().call(add);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage();
    return {};
}

void PortalSettingsMock::setColorScheme(uint colorScheme)
{
    addReadMethod(colorScheme);
    QDBusMessage emitSignal
        = QDBusMessage::createMethodCall(service, objectPath, mockInterface, QStringLiteral("EmitSignal"));
    const QVariantList arguments = { QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                                     QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme))) };
    QVariantList wrapped;
    for (const QVariant& argument : arguments)
        wrapped << QVariant::fromValue(QDBusVariant(argument));
    emitSignal << settingsInterface << QStringLiteral("SettingChanged") << QStringLiteral("ssv")
               << QVariant::fromValue(wrapped);
    const QDBusMessage reply = connection().call(emitSignal);
    if (reply.type() == QDBusMessage::ErrorMessage)
        qWarning("EmitSignal failed: %s", qPrintable(reply.errorMessage()));
}
