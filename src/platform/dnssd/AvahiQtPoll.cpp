#include "platform/dnssd/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>
#include <limits>

// Avahi names these types and leaves their contents to the poll.
struct AvahiWatch
{
    int fd;
    AvahiWatchCallback callback;
    void* userdata;
    QSocketNotifier* reading;
    QSocketNotifier* writing;
    AvahiWatchEvent happened;
};

struct AvahiTimeout
{
    QTimer* timer;
    AvahiTimeoutCallback callback;
    void* userdata;
};

namespace avahiqtpoll {

QObject* owner(const AvahiPoll* api)
{
    return static_cast<QObject*>(api->userdata);
}

void activate(AvahiWatch* watch, AvahiWatchEvent event)
{
    watch->happened = event;
    // The callback may free the watch: nothing of it is touched after.
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events)
{
    // Errors and hang-ups wake the notifiers on their own; the side that wakes then meets them.
    watch->reading->setEnabled(events & AVAHI_WATCH_IN);
    watch->writing->setEnabled(events & AVAHI_WATCH_OUT);
}

QSocketNotifier* notifier(AvahiWatch* watch, QSocketNotifier::Type type, AvahiWatchEvent event, QObject* owner)
{
    // Made without a socket, so disabled: D-Bus watches one descriptor twice, once for each side,
    // and only the side asked for may listen.
    auto* notifier = new QSocketNotifier(type, owner);
    notifier->setSocket(watch->fd);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [watch, event] { activate(watch, event); });
    return notifier;
}

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void* userdata)
{
    auto* watch = new AvahiWatch { fd, callback, userdata, nullptr, nullptr, AvahiWatchEvent(0) };
    watch->reading = notifier(watch, QSocketNotifier::Read, AVAHI_WATCH_IN, owner(api));
    watch->writing = notifier(watch, QSocketNotifier::Write, AVAHI_WATCH_OUT, owner(api));
    watchUpdate(watch, events);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch)
{
    return watch->happened;
}

// A watch or timeout may be freed from its own callback: its notifiers and timer go once control is
// back in the event loop, and never fire again.
void watchFree(AvahiWatch* watch)
{
    watch->reading->setEnabled(false);
    watch->writing->setEnabled(false);
    watch->reading->deleteLater();
    watch->writing->deleteLater();
    delete watch;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when)
{
    if (!when) {
        timeout->timer->stop();
        return;
    }
    // Avahi gives the moment on the wall clock; the timer wants how long from now.
    const AvahiUsec late = avahi_age(when);
    const AvahiUsec waitMs = late >= 0 ? 0 : (-late + 999) / 1000;
    timeout->timer->start(int(std::min<AvahiUsec>(waitMs, std::numeric_limits<int>::max())));
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* when, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto* timeout = new AvahiTimeout { new QTimer(owner(api)), callback, userdata };
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeoutUpdate(timeout, when);
    return timeout;
}

void timeoutFree(AvahiTimeout* timeout)
{
    timeout->timer->stop();
    timeout->timer->deleteLater();
    delete timeout;
}

} // namespace avahiqtpoll

AvahiQtPoll::AvahiQtPoll()
    : m_api(std::make_unique<AvahiPoll>())
{
    m_api->userdata = &m_owner;
    m_api->watch_new = avahiqtpoll::watchNew;
    m_api->watch_update = avahiqtpoll::watchUpdate;
    m_api->watch_get_events = avahiqtpoll::watchGetEvents;
    m_api->watch_free = avahiqtpoll::watchFree;
    m_api->timeout_new = avahiqtpoll::timeoutNew;
    m_api->timeout_update = avahiqtpoll::timeoutUpdate;
    m_api->timeout_free = avahiqtpoll::timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;
