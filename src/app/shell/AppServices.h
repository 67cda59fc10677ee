#pragma once

#include "app/kit/ToastCenter.h"
#include "app/shell/link/LinkTransferToasts.h"
#include "app/shell/link/RemoteDragPanel.h"
#include "app/shell/link/SendToPhonePanel.h"
#include "app/shell/quickaccess/QuickAccessPanel.h"
#include "services/link/LinkService.h"
#include "vault/files/AudioLibrary.h"
#include "vault/lifecycle/VaultLockService.h"

#include <QObject>
#include <memory>

class ClipboardService;
class IdleTime;
class Settings;
class SystemEvents;
class VaultKeyStore;
class WindowSystem;

// The services that the shell and the screens share, built once at start-up and alive as long as
// the process: the lock service, the clipboard, toasts, the audio library, the Quick Access panel,
// and the device link with its two panels. What the windows navigate by stays in AppModel.
// Main thread only.
class AppServices : public QObject
{
    Q_OBJECT
    Q_PROPERTY(LinkService* link READ link NOTIFY linkChanged)

public:
    // Creates the lock service on these layers (which probes the keychain for the vault key) and the
    // other services.
    AppServices(VaultKeyStore& keyStore, SystemEvents& events, IdleTime& idleTime, Settings& settings,
                ClipboardService& clipboard, WindowSystem& windowSystem, QObject* parent = nullptr);
    ~AppServices() override;

    VaultLockService& lock() { return m_lock; }
    // The system's sleep, wake and lock moments that the lock service was built on.
    SystemEvents& events() { return m_events; }
    ClipboardService& clipboard() { return m_clipboard; }
    ToastCenter& toasts() { return m_toasts; }
    AudioLibrary& audio() { return m_audio; }
    QuickAccessPanel& quickAccess() { return m_quickAccess; }
    RemoteDragPanel& remoteDragPanel() { return m_remoteDragPanel; }
    SendToPhonePanel& sendToPhone() { return m_sendToPhone; }

    // Set once during start-up; the services own it from then on.
    LinkService* link() const { return m_link.get(); }
    void setLink(std::unique_ptr<LinkService> link);

signals:
    void linkChanged();

private:
    SystemEvents& m_events;
    VaultLockService m_lock;
    ClipboardService& m_clipboard;
    ToastCenter m_toasts;
    AudioLibrary m_audio;
    QuickAccessPanel m_quickAccess;
    RemoteDragPanel m_remoteDragPanel;
    SendToPhonePanel m_sendToPhone;
    std::unique_ptr<LinkService> m_link;
    // Declared after the link, so that it goes first.
    LinkTransferToasts m_linkToasts;
};
