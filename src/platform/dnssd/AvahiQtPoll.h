#pragma once

#include <QObject>
#include <memory>

struct AvahiPoll;

// Avahi's client library driven by the Qt event loop of the thread this lives on: its descriptors
// watched with socket notifiers, its timeouts run by timers. No thread of its own.
class AvahiQtPoll
{
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    // Must outlive every client made with it.
    const AvahiPoll* api() const { return m_api.get(); }

private:
    std::unique_ptr<AvahiPoll> m_api;
    // Parent of the notifiers and timers, so that none outlives the poll.
    QObject m_owner;
};
