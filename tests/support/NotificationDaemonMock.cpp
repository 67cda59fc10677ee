#include "support/NotificationDaemonMock.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// The system's interpreter, where the Debian package installs the module (a python3 earlier on
// PATH may be another installation without it).
QString python()
{
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

NotificationDaemonMock::~NotificationDaemonMock()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    for (QProcess* process : { &m_daemon, &m_bus }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

QString NotificationDaemonMock::missingTool()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    const QString interpreter = python();
    if (interpreter.isEmpty())
        return QStringLiteral("python3 is not installed");
    QProcess probe;
    probe.start(interpreter, { QStringLiteral("-c"), QStringLiteral("import dbusmock") });
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3-dbusmock is not installed");
    return {};
}

QString NotificationDaemonMock::start()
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
        return QStringLiteral("dbus-daemon did not report its address: ")
            + QString::fromUtf8(m_bus.readAllStandardError());

    m_connectionName = QStringLiteral("notification-mock-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    if (!bus.isConnected())
        return QStringLiteral("cannot connect to the private bus: ") + bus.lastError().message();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    m_daemon.setProcessEnvironment(environment);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(python(),
                   { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                     QStringLiteral("notification_daemon") });
    if (!m_daemon.waitForStarted(10000))
        return QStringLiteral("the notification daemon mock did not start: ") + m_daemon.errorString();
    const bool registered = QTest::qWaitFor(
        [&] {
            return bus.interface()->isServiceRegistered(service).value() || m_daemon.state() == QProcess::NotRunning;
        },
        20000);
    if (!registered || m_daemon.state() == QProcess::NotRunning)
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
