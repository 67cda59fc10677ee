/*
 * Asks hostnamed over D-Bus for the pretty name and Qt for the host name. Nothing is cached, and a
 * failed D-Bus query ends as an empty string.
 */
#include "platform/hostname/SystemHostNames.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QSysInfo>

namespace systemhostnames {

const QString service = QStringLiteral("org.freedesktop.hostname1");
const QString path = QStringLiteral("/org/freedesktop/hostname1");
// The service starts on demand; past this, the host name serves.
constexpr int answerTimeoutMs = 2000;

} // namespace systemhostnames

SystemHostNames::SystemHostNames(QDBusConnection systemBus)
    : m_systemBus(std::move(systemBus))
{
}

QString SystemHostNames::prettyName() const
{
    if (!m_systemBus.isConnected())
        return {};
    QDBusMessage get
        = QDBusMessage::createMethodCall(systemhostnames::service, systemhostnames::path,
                                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Get takes the interface first, then the property; here the interface bears the same name as
    // the service.
    get << systemhostnames::service << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = m_systemBus.call(get, QDBus::Block, systemhostnames::answerTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // A property value comes wrapped in a D-Bus variant, so it is unwrapped before its type is
    // tested. Anything but a string counts as no name.
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString SystemHostNames::hostName() const
{
    return QSysInfo::machineHostName();
}
