#pragma once

#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTemporaryDir>

// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

// A real keyring daemon on a bus of its own, with its keyring files in a folder of its own: never
// the user's keyring. The login keyring is created, or opened, with the password given to start();
// started with another password over an existing keyring, it stays locked, as in a session whose
// keyring password no longer matches the login password.
class KeyringDaemon
{
public:
    KeyringDaemon()
        : m_bus(bus())
    {
        if (!m_bus.isRunning()) {
            skipReason = m_bus.error;
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
            skipReason = QStringLiteral("gnome-keyring-daemon is not installed");
            return;
        }
        // libsecret connects to the session bus named here on first use: ours.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address.toUtf8());
        m_connection = std::make_unique<QDBusConnection>(m_bus.connection(QStringLiteral("keyring-test")));
        // The keyring's own unlock prompt must never reach a display: without one it is dismissed
        // at once, as a user cancelling it would.
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage update = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        update << QVariant::fromValue(QMap<QString, QString> { { QStringLiteral("DISPLAY"), QString() },
                                                               { QStringLiteral("WAYLAND_DISPLAY"), QString() } });
        m_connection->call(update);
    }
    ~KeyringDaemon() { stop(); }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Empty when the daemon can run here.
    QString skipReason;

    // Starts the daemon and opens the login keyring with `password`; false with `error` set when it
    // did not come up.
    bool start(const QByteArray& password = "test-password")
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address);
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_daemon.setProcessEnvironment(environment);
        PrivateBus::endWithThisProgram(m_daemon);
        m_daemon.start(
            QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")),
            { QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock") });
        if (!m_daemon.waitForStarted(10000)) {
            error = QStringLiteral("gnome-keyring-daemon did not start");
            return false;
        }
        m_daemon.write(password);
        m_daemon.closeWriteChannel();
        if (!PrivateBus::waitForService(*m_connection, QStringLiteral("org.freedesktop.secrets"))) {
            error = QStringLiteral("the keyring daemon did not come up: ")
                + QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return false;
        }
        return true;
    }

    // Ends the daemon; its keyring files stay for the next start(). The tests' own calls through the
    // library's shared connection go to the next daemon.
    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        secret_service_disconnect();
        end();
    }

    // Ends the daemon and starts it again over the same keyring, as a desktop session does when the
    // daemon died: what a program holds of the old one is left as it was.
    bool restart()
    {
        end();
        return start();
    }

    // Locks the login collection, as the desktop does when the screen locks.
    bool lockLoginCollection()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
        call << QVariant::fromValue(
            QList<QDBusObjectPath> { QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")) });
        return m_connection->call(call).type() == QDBusMessage::ReplyMessage;
    }

    QString error;

private:
    void end()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
        // The bus drops the name once the daemon's connection is gone.
        while (m_connection->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value())
            QTest::qWait(5);
    }

    // One bus for the whole test program: the library keeps its connection to the session bus.
    static PrivateBus& bus()
    {
        static PrivateBus instance;
        return instance;
    }

    PrivateBus& m_bus;
    std::unique_ptr<QDBusConnection> m_connection;
    QTemporaryDir m_home;
    QProcess m_daemon;
};
