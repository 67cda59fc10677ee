#pragma once

#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantList>

// A stand-in login manager (on a bus playing the system bus) and screen saver (on a bus playing
// the session bus), both mocked with python3-dbusmock. `skipReason` is set when they cannot run.
class DBusMocks
{
public:
    static inline const QString login1 = QStringLiteral("org.freedesktop.login1");
    static inline const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

    DBusMocks()
    {
        const QString python = PrivateBus::python();
        if (!system.isRunning() || !session.isRunning()) {
            skipReason = system.error + session.error;
            return;
        }
        if (const QString missing = PrivateBus::missingDbusmock(); !missing.isEmpty()) {
            skipReason = missing;
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system.address);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address);
        systemBus = system.connection(QStringLiteral("mock-system"));
        sessionBus = session.connection(QStringLiteral("mock-session"));
        if (!system.startHelper(python,
                                { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                                  QStringLiteral("logind") },
                                environment)
            || !session.startHelper(python,
                                    { QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                                      screenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), screenSaver },
                                    environment)) {
            skipReason = QStringLiteral("python3 -m dbusmock did not start");
            return;
        }
        if (!PrivateBus::waitForService(systemBus, login1) || !PrivateBus::waitForService(sessionBus, screenSaver))
            skipReason = QStringLiteral("the D-Bus mocks did not come up");
    }

    // Adds a login session and returns its object path.
    QString addSession(const QString& id)
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(login1, QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddSession"));
        call << id << QStringLiteral("seat0") << 1000u << QStringLiteral("ada") << true;
        const QDBusMessage reply = systemBus.call(call);
        return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    }
    void lockSession(const QString& path)
    {
        systemBus.call(QDBusMessage::createMethodCall(login1, path, QStringLiteral("org.freedesktop.login1.Session"),
                                                      QStringLiteral("Lock")));
    }
    void prepareForSleep(bool starting)
    {
        emitSignal(systemBus, login1, QStringLiteral("/org/freedesktop/login1"),
                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                   QStringLiteral("b"), { starting });
    }
    void screenSaverActive(bool active)
    {
        emitSignal(sessionBus, screenSaver, QStringLiteral("/org/freedesktop/ScreenSaver"), screenSaver,
                   QStringLiteral("ActiveChanged"), QStringLiteral("b"), { active });
    }

    PrivateBus system;
    PrivateBus session;
    QDBusConnection systemBus { QString() };
    QDBusConnection sessionBus { QString() };
    QString skipReason;

private:
    static void emitSignal(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                           const QString& name, const QString& signature, const QVariantList& arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("EmitSignal"));
        call << interface << name << signature << QVariant::fromValue(arguments);
        bus.call(call);
    }
};
