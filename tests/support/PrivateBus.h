#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <memory>

// A D-Bus daemon of the test's own, so that tests never reach the user's session or system bus.
// `address` stays empty when it could not be started (`error` says why).
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            error = QStringLiteral("dbus-daemon is not installed");
            return;
        }
        m_process.setProgram(daemon);
        m_process.setArguments({ QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile") });
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            error = QStringLiteral("dbus-daemon did not start: ") + m_process.errorString();
            return;
        }
        QByteArray output;
        while (!output.contains('\n') && m_process.waitForReadyRead(10000))
            output += m_process.readAllStandardOutput();
        address = QString::fromUtf8(output.trimmed());
        if (address.isEmpty())
            error = QStringLiteral("dbus-daemon reported no address");
    }
    ~PrivateBus()
    {
        for (auto& helper : m_helpers)
            stop(*helper);
        if (!m_connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(m_connectionName);
        stop(m_process);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address.isEmpty(); }

    QDBusConnection connection(const QString& name)
    {
        m_connectionName = name;
        return QDBusConnection::connectToBus(address, name);
    }

    // Starts a helper process whose environment points at this bus; false when it cannot start.
    QProcess* startHelper(const QString& program, const QStringList& arguments, QProcessEnvironment environment)
    {
        auto helper = std::make_unique<QProcess>();
        helper->setProcessEnvironment(environment);
        helper->setProgram(program);
        helper->setArguments(arguments);
        helper->start();
        if (!helper->waitForStarted(10000))
            return nullptr;
        m_helpers.push_back(std::move(helper));
        return m_helpers.back().get();
    }

    // Waits until `service` is owned on the bus.
    static bool waitForService(QDBusConnection& connection, const QString& service, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return connection.interface()->isServiceRegistered(service).value(); }, timeoutMs);
    }

    QString address;
    QString error;

private:
    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess m_process;
    QString m_connectionName;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
};
