#pragma once

#include "platform/events/SystemEvents.h"

#include <QDBusConnection>
#include <QGuiApplication>

// System events from the login manager on the system bus (suspend, session lock), the screen
// saver on the session bus, and the application's own focus.
class DBusSystemEvents : public SystemEvents
{
    Q_OBJECT
public:
    DBusSystemEvents(QDBusConnection systemBus, QDBusConnection sessionBus, QObject* parent = nullptr);

    // The login session whose lock counts; empty when it could not be found, in which case the
    // lock of any session counts.
    QString sessionPath() const { return m_sessionPath; }

private slots:
    void onPrepareForSleep(bool starting);
    void onSessionLock();
    void onScreenSaverActiveChanged(bool active);
    void onApplicationStateChanged(Qt::ApplicationState state);

private:
    QString findSessionPath();

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    QString m_sessionPath;
    Qt::ApplicationState m_applicationState = Qt::ApplicationActive;
};
