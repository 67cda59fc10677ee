#pragma once

#include <QtGlobal>

// Tells a result still wanted from one that arrives too late. Each run takes a ticket; a newer
// run, or `invalidate` (a lock, a new selection), makes every earlier ticket stale.
class StaleGuard
{
public:
    using Ticket = quint64;

    Ticket next() { return ++m_current; }
    void invalidate() { ++m_current; }
    bool isCurrent(Ticket ticket) const { return ticket == m_current; }
    Ticket current() const { return m_current; }

private:
    Ticket m_current = 0;
};
