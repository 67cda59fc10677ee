#pragma once

#include <QObject>
#include <QString>
#include <memory>

// One published DNS-SD service; withdrawn when it is destroyed.
class ServiceAdvertisement : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The name is now announced on the network (again, after the daemon came back).
    void established();
    // The name is taken by another service, or the daemon refused it. The name is never changed,
    // since the peer derives it on its own; the advertisement stays failed.
    void failed(const QString& reason);
};

// Announces this computer's services on the local network (multicast DNS).
class ServiceAdvertiser : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Publishes `name` of `type` (for example "_moravelle-xfer._tcp") on `port` in the default
    // domain, without TXT records. While the daemon is away the advertisement waits and is
    // published when it returns.
    virtual std::unique_ptr<ServiceAdvertisement> advertise(const QString& name, const QString& type, quint16 port) = 0;
    // Whether the daemon that publishes can be reached now.
    virtual bool isAvailable() const = 0;

signals:
    void availabilityChanged(bool available);
};
