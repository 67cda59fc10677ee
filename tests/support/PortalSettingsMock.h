#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>

class PrivateBus;

// The desktop settings portal for tests: a private session bus that this object starts, with a
// python3-dbusmock object answering the colour-scheme preference. Nothing reaches the user's bus.
class PortalSettingsMock
{
public:
    PortalSettingsMock();
    ~PortalSettingsMock();
    PortalSettingsMock(const PortalSettingsMock&) = delete;
    PortalSettingsMock& operator=(const PortalSettingsMock&) = delete;

    // Starts the bus only; returns an error text, empty on success.
    QString startBus();
    // Starts the portal on the bus, answering `colorScheme` (0 none, 1 dark, 2 light).
    QString startPortal(uint colorScheme);
    // Changes the answer and announces it as the portal does.
    void setColorScheme(uint colorScheme);

    QDBusConnection connection() const { return QDBusConnection(m_connectionName); }

private:
    QString addReadMethod(uint colorScheme);

    std::unique_ptr<PrivateBus> m_bus;
    QString m_connectionName;
};
