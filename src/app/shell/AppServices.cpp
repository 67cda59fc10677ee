#include "app/shell/AppServices.h"

#include "app/shell/clipboard/ClipboardService.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QThread>

AppServices::AppServices(VaultKeyStore& keyStore, SystemEvents& events, IdleTime& idleTime, Settings& settings,
                         ClipboardService& clipboard, WindowSystem& windowSystem, QObject* parent)
    : QObject(parent)
    , m_events(events)
    , m_lock(keyStore, events, idleTime, settings, clipboard)
    , m_clipboard(clipboard)
    , m_toasts(settings)
    , m_quickAccess(windowSystem, settings)
    , m_remoteDragPanel(windowSystem)
    , m_sendToPhone(m_toasts, windowSystem)
    , m_linkToasts(m_toasts)
{
    m_quickAccess.setServices(this);
    // A restore wrote new audio lists behind the library's back.
    connect(&VaultEvents::shared(), &VaultEvents::audioLibraryDidChange, this, [this] { m_audio.reload(); });
}

AppServices::~AppServices() = default;

void AppServices::setLink(std::unique_ptr<LinkService> link)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (link.get() == m_link.get())
        return;
    m_linkToasts.setLink(nullptr);
    m_link = std::move(link);
    m_linkToasts.setLink(m_link.get());
    emit linkChanged();
}
