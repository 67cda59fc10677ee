#pragma once

#include "platform/dnssd/ServiceAdvertiser.h"

#include <QList>
#include <QTimer>
#include <memory>

struct AvahiClient;
class AvahiQtPoll;
class AvahiAdvertisement;
struct AvahiCallbacks;

// Publishes through the Avahi daemon on the system bus, on the event loop of the thread it lives on
// (the main thread): no thread of its own. Each advertisement is one entry group, added once the
// daemon runs. When the daemon goes away, the advertiser waits for it and publishes every live
// advertisement again when it is back. An advertisement whose name is taken fails for good: the
// name is never changed.
class AvahiServiceAdvertiser : public ServiceAdvertiser
{
    Q_OBJECT
public:
    explicit AvahiServiceAdvertiser(QObject* parent = nullptr);
    // Withdraws every advertisement still alive; they stay inert.
    ~AvahiServiceAdvertiser() override;

    std::unique_ptr<ServiceAdvertisement> advertise(const QString& name, const QString& type, quint16 port) override;
    bool isAvailable() const override;

private:
    friend class AvahiAdvertisement;
    friend struct AvahiCallbacks;

    void connectToDaemon();
    void reconnect();
    void clientStateChanged(AvahiClient* client, int state);
    void publish(AvahiAdvertisement& advertisement);
    void withdraw(AvahiAdvertisement& advertisement);
    void forgetGroups();
    void setAvailable(bool available);

    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient* m_client = nullptr;
    QList<AvahiAdvertisement*> m_advertisements;
    bool m_available = false;
    // Tries the system bus again when it could not be reached at all.
    QTimer m_retry;
};
