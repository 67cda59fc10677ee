#include "app/layout/CoalescedReload.h"

#include <QTimer>

CoalescedReload::CoalescedReload(QObject* owner, std::function<void()> fetch, std::function<void()> rebuild)
    : m_owner(owner)
    , m_fetch(std::move(fetch))
    , m_rebuild(std::move(rebuild))
{
}

void CoalescedReload::schedule(bool fetch)
{
    m_fetchPending = m_fetchPending || fetch;
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, m_owner, [this] {
        if (!m_reloadPending)
            return;
        if (m_fetchPending)
            m_fetch();
        else
            m_rebuild();
    });
}
