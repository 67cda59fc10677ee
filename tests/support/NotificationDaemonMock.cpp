#include "support/NotificationDaemonMock.h"

#include "support/PrivateBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QTest>
#include <QUuid>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

} // namespace

NotificationDaemonMock::NotificationDaemonMock() = default;

NotificationDaemonMock::~NotificationDaemonMock() = default;

QString NotificationDaemonMock::missingTool()
{
    return PrivateBus::missingDbusmock();
}

QString NotificationDaemonMock::address() const
{
    return m_bus ? m_bus->address : QString();
}

QString NotificationDaemonMock::start()
{
    m_bus = std::make_unique<PrivateBus>();
    if (!m_bus->isRunning())
        return m_bus->error;
    m_connectionName = QStringLiteral("notification-mock-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDBusConnection bus = m_bus->connection(m_connectionName);
    if (!bus.isConnected())
        return QStringLiteral("cannot connect to the private bus: ") + bus.lastError().message();
    const QProcess* daemon
        = m_bus->startDbusmock({ QStringLiteral("--template"), QStringLiteral("notification_daemon") });
    if (!daemon)
        return QStringLiteral("the notification daemon mock did not start");
    if (!PrivateBus::waitForService(bus, service, 20000, daemon))
        return QStringLiteral("the notification daemon mock did not appear on the bus");
    return {};
}

QList<NotificationDaemonMock::Call> NotificationDaemonMock::calls(const QString& method) const
{
    const QDBusMessage reply = connection().call(
        QDBusMessage::createMethodCall(service, objectPath, mockInterface, QStringLiteral("GetCalls")));
    QList<Call> result;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return result;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        quint64 time = 0;
        Call call;
        list.beginStructure();
        list >> time >> call.method >> call.arguments;
        list.endStructure();
        if (method.isEmpty() || call.method == method)
            result.append(call);
    }
    list.endArray();
    return result;
}

bool NotificationDaemonMock::waitForCalls(const QString& method, int count, int milliseconds) const
{
    return QTest::qWaitFor([&] { return calls(method).size() >= count; }, milliseconds);
}

void NotificationDaemonMock::clearCalls() const
{
    connection().call(QDBusMessage::createMethodCall(service, objectPath, mockInterface, QStringLiteral("ClearCalls")));
}
