#include "platform/dnssd/AvahiServiceAdvertiser.h"

#include "platform/dnssd/AvahiQtPoll.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>

namespace avahiadvertiser {

// Only when the system bus itself is out of reach; the daemon's own comings and goings are
// announced on the bus.
constexpr int busRetryMs = 5000;

// Errors that say the daemon went away in the middle of a call: the advertisement waits for it to
// come back rather than failing.
bool daemonGone(int error)
{
    return error == AVAHI_ERR_DISCONNECTED || error == AVAHI_ERR_NO_DAEMON || error == AVAHI_ERR_BAD_STATE
        || error == AVAHI_ERR_DBUS_ERROR || error == AVAHI_ERR_TIMEOUT;
}

QString refusal(int error)
{
    if (error == AVAHI_ERR_COLLISION)
        return QStringLiteral("the name is taken by another service");
    return QStringLiteral("the daemon refused the service: ") + QString::fromUtf8(avahi_strerror(error));
}

} // namespace avahiadvertiser

class AvahiAdvertisement : public ServiceAdvertisement
{
public:
    AvahiAdvertisement(AvahiServiceAdvertiser* owner, const QString& name, const QString& type, quint16 port)
        : owner(owner)
        , name(name.toUtf8())
        , type(type.toUtf8())
        , port(port)
    {
    }
    ~AvahiAdvertisement() override
    {
        if (owner)
            owner->withdraw(*this);
    }

    // Signals go out through the event loop, never from inside Avahi's callbacks: a receiver may
    // drop the advertisement or the advertiser.
    void establishLater()
    {
        QTimer::singleShot(0, this, [this] { emit established(); });
    }
    void fail(const QString& reason)
    {
        refused = true;
        QTimer::singleShot(0, this, [this, reason] { emit failed(reason); });
    }

    AvahiServiceAdvertiser* owner;
    const QByteArray name;
    const QByteArray type;
    const quint16 port;
    // Owned by the client; null while none is made (the daemon not running, or gone).
    AvahiEntryGroup* group = nullptr;
    // Its service is in the group (committed).
    bool added = false;
    // Failed for good.
    bool refused = false;
};

struct AvahiCallbacks
{
    static void client(AvahiClient* client, AvahiClientState state, void* advertiser)
    {
        static_cast<AvahiServiceAdvertiser*>(advertiser)->clientStateChanged(client, state);
    }

    static void group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata)
    {
        auto* advertisement = static_cast<AvahiAdvertisement*>(userdata);
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            advertisement->establishLater();
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // The daemon has withdrawn the service; the name is never changed, so it stays withdrawn.
            advertisement->fail(avahiadvertiser::refusal(AVAHI_ERR_COLLISION));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            advertisement->fail(avahiadvertiser::refusal(avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            break;
        }
    }
};

AvahiServiceAdvertiser::AvahiServiceAdvertiser(QObject* parent)
    : ServiceAdvertiser(parent)
    , m_poll(std::make_unique<AvahiQtPoll>())
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(avahiadvertiser::busRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &AvahiServiceAdvertiser::connectToDaemon);
    connectToDaemon();
}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser()
{
    for (AvahiAdvertisement* advertisement : std::as_const(m_advertisements)) {
        advertisement->owner = nullptr;
        advertisement->group = nullptr;
    }
    // Frees the groups with it: their services leave the network.
    if (m_client)
        avahi_client_free(m_client);
}

std::unique_ptr<ServiceAdvertisement> AvahiServiceAdvertiser::advertise(const QString& name, const QString& type,
                                                                        quint16 port)
{
    auto advertisement = std::make_unique<AvahiAdvertisement>(this, name, type, port);
    m_advertisements.append(advertisement.get());
    publish(*advertisement);
    return advertisement;
}

bool AvahiServiceAdvertiser::isAvailable() const
{
    return m_available;
}

void AvahiServiceAdvertiser::connectToDaemon()
{
    int error = 0;
    // The client reports its first state from inside this call, before it is returned.
    m_client = nullptr;
    AvahiClient* client = avahi_client_new(m_poll->api(), AVAHI_CLIENT_NO_FAIL, AvahiCallbacks::client, this, &error);
    m_client = client;
    if (!client) {
        // No system bus: without one, not even the daemon's arrival can be heard of.
        forgetGroups();
        setAvailable(false);
        m_retry.start();
    }
}

void AvahiServiceAdvertiser::reconnect()
{
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    connectToDaemon();
}

void AvahiServiceAdvertiser::clientStateChanged(AvahiClient* client, int state)
{
    if (!m_client)
        m_client = client;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        setAvailable(true);
        for (AvahiAdvertisement* advertisement : std::as_const(m_advertisements))
            publish(*advertisement);
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // The host's own name is being (re)established: services wait until it is, as Avahi asks.
        setAvailable(true);
        for (AvahiAdvertisement* advertisement : std::as_const(m_advertisements)) {
            if (advertisement->group && advertisement->added && !advertisement->refused) {
                avahi_entry_group_reset(advertisement->group);
                advertisement->added = false;
            }
        }
        break;
    case AVAHI_CLIENT_CONNECTING:
        setAvailable(false);
        break;
    case AVAHI_CLIENT_FAILURE:
        // Mostly the daemon gone (AVAHI_ERR_DISCONNECTED). The client is spent, its groups with it: a
        // new one waits for the daemon. Freed once out of the client's own callback.
        setAvailable(false);
        forgetGroups();
        QTimer::singleShot(0, this, &AvahiServiceAdvertiser::reconnect);
        break;
    }
}

void AvahiServiceAdvertiser::publish(AvahiAdvertisement& advertisement)
{
    if (advertisement.refused || advertisement.added || !m_client
        || avahi_client_get_state(m_client) != AVAHI_CLIENT_S_RUNNING)
        return;
    if (!advertisement.group) {
        advertisement.group = avahi_entry_group_new(m_client, AvahiCallbacks::group, &advertisement);
        if (!advertisement.group) {
            const int error = avahi_client_errno(m_client);
            if (!avahiadvertiser::daemonGone(error))
                advertisement.fail(avahiadvertiser::refusal(error));
            return;
        }
    }
    // Default interface, protocol and domain; no TXT record.
    int result = avahi_entry_group_add_service(
        advertisement.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), advertisement.name.constData(),
        advertisement.type.constData(), nullptr, nullptr, advertisement.port, static_cast<const char*>(nullptr));
    if (result >= 0)
        result = avahi_entry_group_commit(advertisement.group);
    if (result < 0) {
        if (avahiadvertiser::daemonGone(result))
            avahi_entry_group_reset(advertisement.group);
        else
            advertisement.fail(avahiadvertiser::refusal(result));
        return;
    }
    advertisement.added = true;
}

void AvahiServiceAdvertiser::withdraw(AvahiAdvertisement& advertisement)
{
    m_advertisements.removeOne(&advertisement);
    if (advertisement.group)
        avahi_entry_group_free(advertisement.group);
    advertisement.group = nullptr;
}

void AvahiServiceAdvertiser::forgetGroups()
{
    for (AvahiAdvertisement* advertisement : std::as_const(m_advertisements)) {
        advertisement->group = nullptr;
        advertisement->added = false;
    }
}

void AvahiServiceAdvertiser::setAvailable(bool available)
{
    if (m_available == available)
        return;
    m_available = available;
    QTimer::singleShot(0, this, [this, available] { emit availabilityChanged(available); });
}
