/*
 * Shares a byte count and two end states between the writer and waiting readers, guarded by
 * `m_mutex`. `arrived` raises the count, and the first of `complete` and `abandon` settles the end
 * for good. Readers are woken through `m_changed` or, without blocking, through `m_whole`.
 */
#include "services/backup/ArchiveArrival.h"

#include "services/backup/BackupArchive.h"

#include <algorithm>

ArchiveArrival::ArchiveArrival(quint64 size)
    : m_size(size)
{
    m_whole.start();
}

ArchiveArrival::~ArchiveArrival()
{
    abandon();
}

void ArchiveArrival::arrived(quint64 total)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_abandoned || total <= m_arrived)
            return;
        m_arrived = std::min(total, m_size);
    }
    m_changed.notify_all();
}

void ArchiveArrival::complete()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_abandoned || m_complete)
            return;
        // Releases readers waiting for the last bytes even if `arrived` never reported them.
        m_arrived = m_size;
        m_complete = true;
    }
    m_changed.notify_all();
    // Finished outside the lock, so a handler that runs at once can call back into this object.
    m_whole.finish();
}

void ArchiveArrival::abandon()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_abandoned || m_complete)
            return;
        m_abandoned = true;
    }
    m_changed.notify_all();
    m_whole.setException(std::make_exception_ptr(BackupArchiveError(BackupArchiveError::corruptArchive)));
    m_whole.finish();
}

bool ArchiveArrival::waitFor(quint64 total) const
{
    total = std::min(total, m_size);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_abandoned || m_arrived >= total; });
    // After an abandon, bytes that did arrive are refused too.
    return !m_abandoned;
}

bool ArchiveArrival::waitForCompletion() const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_abandoned || m_complete; });
    return m_complete;
}
