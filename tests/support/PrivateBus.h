#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <memory>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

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
        endWithThisProgram(m_process);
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

    // The system's interpreter, where the Debian package installs dbusmock (a python3 earlier on
    // PATH may be another installation without it).
    static QString python()
    {
        if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
            return QStringLiteral("/usr/bin/python3");
        return QStandardPaths::findExecutable(QStringLiteral("python3"));
    }

    // Why a bus with python3-dbusmock on it cannot run here; empty when it can.
    static QString missingDbusmock()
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

    // Starts a helper process whose environment points at this bus; null when it cannot start.
    QProcess* startHelper(const QString& program, const QStringList& arguments, QProcessEnvironment environment)
    {
        auto helper = std::make_unique<QProcess>();
        endWithThisProgram(*helper);
        helper->setProcessEnvironment(environment);
        helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper->setProgram(program);
        helper->setArguments(arguments);
        helper->start();
        if (!helper->waitForStarted(10000))
            return nullptr;
        m_helpers.push_back(std::move(helper));
        return m_helpers.back().get();
    }

    // Starts `python3 -m dbusmock arguments` with this bus as its session bus and no system bus.
    QProcess* startDbusmock(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        environment.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
        return startHelper(python(), QStringList { QStringLiteral("-m"), QStringLiteral("dbusmock") } + arguments,
                           environment);
    }

    // Waits until `service` is owned on the bus; gives up early when `helper`, meant to own it, exits.
    static bool waitForService(const QDBusConnection& connection, const QString& service, int timeoutMs = 15000,
                               const QProcess* helper = nullptr)
    {
        const auto registered = [&] { return connection.interface()->isServiceRegistered(service).value(); };
        const auto exited = [&] { return helper && helper->state() == QProcess::NotRunning; };
        return QTest::qWaitFor([&] { return registered() || exited(); }, timeoutMs) && registered();
    }

    // Ends `process` with this program, also when the program dies without running destructors (a
    // crash, a sanitizer's report): left running, it would keep the program's output open, and
    // ctest would wait on it until its timeout instead of reporting the failure. Call before start.
    static void endWithThisProgram(QProcess& process)
    {
        const pid_t parent = ::getpid();
        process.setChildProcessModifier([parent] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
        });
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
