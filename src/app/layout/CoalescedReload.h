#pragma once

#include <QObject>
#include <functional>

// The rebuild of a list screen, deferred to the event loop so that what arrives together (a save
// and the search text of one keystroke) rebuilds once, with a fetch from the store first when any
// of it asked for one. Main thread only.
class CoalescedReload
{
public:
    // `fetch` reads the store and then rebuilds; `rebuild` rebuilds from what was read. Both run in
    // `owner`'s thread and never after it is gone.
    CoalescedReload(QObject* owner, std::function<void()> fetch, std::function<void()> rebuild);

    void schedule(bool fetch);
    // A fetch was asked for and has not run yet.
    bool isFetchPending() const { return m_fetchPending; }
    // The screen calls these when it fetches or rebuilds, also outside a scheduled run, so that a
    // run still queued does no work twice.
    void fetched() { m_fetchPending = false; }
    void rebuilt() { m_reloadPending = false; }

private:
    QObject* m_owner;
    std::function<void()> m_fetch;
    std::function<void()> m_rebuild;
    bool m_reloadPending = false;
    bool m_fetchPending = false;
};
