#pragma once

#include "platform/hostname/HostNames.h"

#include <QDBusConnection>

// The pretty name from the host-name service (hostnamed) on the system bus, the host name from
// the kernel. Each call asks again, so a renamed computer shows its new name at once.
class SystemHostNames : public HostNames
{
public:
    explicit SystemHostNames(QDBusConnection systemBus = QDBusConnection::systemBus());

    // Empty also when the service is absent or does not answer in time.
    QString prettyName() const override;
    QString hostName() const override;

private:
    QDBusConnection m_systemBus;
};
