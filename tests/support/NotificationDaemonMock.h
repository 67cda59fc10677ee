#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

class PrivateBus;

// A notification server for tests: a private session bus that this object starts, with a
// python3-dbusmock notification daemon on it. Nothing reaches the user's own bus.
class NotificationDaemonMock
{
public:
    struct Call
    {
        QString method;
        QVariantList arguments;
    };

    NotificationDaemonMock();
    ~NotificationDaemonMock();
    NotificationDaemonMock(const NotificationDaemonMock&) = delete;
    NotificationDaemonMock& operator=(const NotificationDaemonMock&) = delete;

    // Why the tools to start it are not installed; empty when they are.
    static QString missingTool();

    // Starts the bus and the daemon; returns an error text, empty on success.
    QString start();

    // A connection of our own to the private bus.
    QDBusConnection connection() const { return QDBusConnection(m_connectionName); }
    QString address() const;

    // The calls the daemon received, oldest first; `method` filters when not empty.
    QList<Call> calls(const QString& method = {}) const;
    // Waits (running the event loop) until `count` calls of `method` arrived.
    bool waitForCalls(const QString& method, int count, int milliseconds = 5000) const;
    void clearCalls() const;

private:
    std::unique_ptr<PrivateBus> m_bus;
    QString m_connectionName;
};
