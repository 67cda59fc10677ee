#include "support/PortalSettingsMock.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

QString python()
{
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

PortalSettingsMock::~PortalSettingsMock()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    for (QProcess* process : { &m_portal, &m_bus }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

QString PortalSettingsMock::startBus()
{
    m_bus.start(QStringLiteral("dbus-daemon"),
                { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address") });
    if (!m_bus.waitForStarted(10000))
        return QStringLiteral("dbus-daemon did not start: ") + m_bus.errorString();
    QByteArray output;
    while (!output.contains('\n') && m_bus.waitForReadyRead(10000))
        output += m_bus.readAllStandardOutput();
    m_address = QString::fromUtf8(output).trimmed();
    if (m_address.isEmpty())
        return QStringLiteral("dbus-daemon did not report its address");
    m_connectionName = QStringLiteral("portal-mock-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDBusConnection::connectToBus(m_address, m_connectionName).isConnected())
        return QStringLiteral("cannot connect to the private bus");
    return {};
}

QString PortalSettingsMock::startPortal(uint colorScheme)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_portal.setProcessEnvironment(environment);
    m_portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_portal.start(python(),
                   { QStringLiteral("-m"), QStringLiteral("dbusmock"), service, objectPath, settingsInterface });
    if (!m_portal.waitForStarted(10000))
        return QStringLiteral("the portal mock did not start: ") + m_portal.errorString();
    const QDBusConnection bus = connection();
    const bool registered = QTest::qWaitFor(
        [&] {
            return bus.interface()->isServiceRegistered(service).value() || m_portal.state() == QProcess::NotRunning;
        },
        20000);
    if (!registered || m_portal.state() == QProcess::NotRunning)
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
